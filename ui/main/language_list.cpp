// The translation file's languages (the babel server's) as the language menu
// lists and switches them.
#include "ui/main/language_list.h"

#include "core/babel_server.h"

namespace lumen {

int BabelLanguageList::Count() const {
    return m_server.Languages().Count();
}

std::string BabelLanguageList::LocalizedName(int index) const {
    return m_server.Languages().LocalizedName(index);
}

std::string BabelLanguageList::EnglishName(int index) const {
    return m_server.Languages().EnglishName(index);
}

int BabelLanguageList::Current() const {
    return m_server.Language();
}

void BabelLanguageList::Select(int index) {
    m_server.SetLanguage(index);
}

} // namespace lumen

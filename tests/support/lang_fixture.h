#pragma once
// The language module's own texts in Swedish, for translation files of tests.
#include <string>
#include <vector>

#include "engine/lang.h"
#include "tests/support/translation_fixture.h"

namespace lumen::test {

inline const std::vector<std::string>& SwedishStatusTexts() {
    static const std::vector<std::string> texts = {"Tvingad nedladdning", "Redan nedladdad",
                                                   "Publicerad f\u00f6r l\u00e4nge sedan",
                                                   "Nyare avsnitt nedladdade", "Laddar ned"};
    return texts;
}

// TLang's StatusTexts (English: only line breaks, so the source stays) and
// the caption of its UninstallTexts.
inline void AddSwedishLangTexts(TNWFormTranslations& forms) {
    auto& form = forms.Add("TLang");
    form.Add("StatusTexts\001Texts",
             ListTranslation({TLang::DefaultStatusTexts(), {"\r"}, SwedishStatusTexts()}));
    form.Add("UninstallTexts\001Texts", ListTranslation({{"Uninstall"}, {}, {"Avinstallera"}}));
}

} // namespace lumen::test

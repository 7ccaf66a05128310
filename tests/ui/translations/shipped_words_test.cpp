// The words of the shipped translations: each language names one thing with
// one word, in every window (a choice that says "Musiksammlung" is not
// explained by a line that says "Musikbibliothek"). Read from the translation
// file the build writes ("Lumenvale.BTF"), the one the program loads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/babel_server.h"
#include "platform/ascii_text.h"

namespace lumen {
namespace {

// One thing of a language: the word the translation uses for it, and the
// words it must not use for it besides. A word matches in any letter case;
// a whole word only stands alone (no ASCII letter next to it), a part may
// also be part of a longer word.
struct Thing {
    const char* language; // the language's English name
    const char* thing;
    const char* word;
    std::vector<std::string> parts;
    std::vector<std::string> wholeWords;
};

const Thing kThings[] = {
    {"German", "music library", "Musiksammlung", {"Musikbibliothek", "Mediathek"}, {}},
    {"German", "episode", "Folge", {"Episode"}, {}},
    {"German", "download folder", "Download-Ordner", {"Downloadordner", "Download-Verzeichnis"}, {}},
    {"German", "history", "Verlauf", {"Historie", "Chronik"}, {}},
    {"Swedish", "music library", "musikbibliotek", {"musiksamling"}, {}},
    {"Swedish", "episode", "avsnitt", {"episod"}, {}},
    {"Swedish", "download folder", "nedladdningsmapp", {"nedladdningskatalog", "hämtningsmapp"}, {}},
    {"Swedish", "feed", "flöde", {}, {"feed", "feeden", "feedet"}},
    {"Swedish", "podcast", "poddsändning", {"poddar", "podden", "podcasten"}, {}},
    {"Swedish", "shownotes", "avsnittsinformation", {"shownotes"}, {}},
};

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Contains(const std::string& text, const std::string& word, bool whole) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (!SameTextAscii(std::string_view(text).substr(at, word.size()), word))
            continue;
        const bool alone = (at == 0 || !IsAsciiLetter(text[at - 1])) &&
                           (at + word.size() == text.size() || !IsAsciiLetter(text[at + word.size()]));
        if (!whole || alone)
            return true;
    }
    return false;
}

// Every text of language in the file, with its form and entry.
std::vector<std::pair<std::string, std::string>> TextsOf(const TNWBabelServer& server, int language) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [form, list] : server.Forms().Forms())
        for (const TNWTranslationList::Entry& entry : list.Entries()) {
            std::string name = form + "/" + entry.Name;
            for (char& c : name)
                if (c == '\x01')
                    c = '/';
            if (const auto* one = std::get_if<TNWOneTranslation>(&entry.Item)) {
                texts.emplace_back(name, one->GetString(language + 1));
            } else if (const TNWFillingStringList* lines =
                           std::get<TNWListTranslation>(entry.Item).Item(language + 1)) {
                for (std::size_t i = 0; i < lines->Strings.size(); ++i)
                    texts.emplace_back(name + "#" + std::to_string(i), lines->Strings[i]);
            }
        }
    return texts;
}

TEST(ShippedWords, EachLanguageNamesOneThingWithOneWord) {
    TNWBabelServer shipped;
    shipped.SetFileName(LUMEN_SHIPPED_BTF);
    ASSERT_EQ(shipped.Languages().Count(), 3);
    std::ostringstream report;
    int checked = 0;
    for (int language = 0; language < shipped.Languages().Count(); ++language) {
        const std::string name = shipped.Languages().EnglishName(language);
        const auto texts = TextsOf(shipped, language);
        for (const Thing& thing : kThings) {
            if (name.rfind(thing.language, 0) != 0)
                continue;
            ++checked;
            bool used = false;
            for (const auto& [entry, text] : texts) {
                used = used || Contains(text, thing.word, false);
                for (const std::string& part : thing.parts)
                    if (Contains(text, part, false))
                        report << "  " << name << ", " << thing.thing << " is \"" << thing.word
                               << "\", not \"" << part << "\": " << entry << " = " << text << '\n';
                for (const std::string& word : thing.wholeWords)
                    if (Contains(text, word, true))
                        report << "  " << name << ", " << thing.thing << " is \"" << thing.word
                               << "\", not \"" << word << "\": " << entry << " = " << text << '\n';
            }
            if (!used)
                report << "  " << name << ": no text says \"" << thing.word << "\" for " << thing.thing
                       << '\n';
        }
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(kThings))) << "a language of the list is not shipped";
    EXPECT_TRUE(report.str().empty()) << report.str();
}

} // namespace
} // namespace lumen

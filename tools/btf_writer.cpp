// Writes the translation file "Lumenvale.BTF" from the text tables kept in
// translations/, one table per language:
//
//   lumen_btf_writer OUTPUT english.txt other.txt...
//
// A table names its language ("language = 0x0407") and holds one text per
// line: "Form/Component/Property = text", where the component path may be
// empty (the form itself) and a list property numbers its lines
// ("Form/Texts/Texts#0 = ..."; a list's empty line may be written as
// "...#1 ="). Everything after " = " is the text, blanks included; a text
// of several lines goes on in lines that start with "+ " (an empty one: "+").
// Lines starting with '#' and empty lines are comments.
//
// The first table (English) gives the entries and their source texts; a text
// of another table that English lacks is an error, a text that another table
// lacks falls back to English in the program.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/babel.h"
#include "core/babel_server.h"
#include "core/babel_store.h"
#include "core/nw_utils.h"

namespace {

using namespace lumen;

struct Table {
    std::string file;
    std::uint16_t language = 0;
    std::map<std::string, std::string> texts; // "Form/Component/Property[#N]" -> text
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& why) {
    throw std::runtime_error(file + ":" + std::to_string(line) + ": " + why);
}

Table ReadTable(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file + ": cannot open");
    Table table{file, 0, {}};
    std::string line;
    std::string* last = nullptr; // the text a "+" line continues
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "+" || line.rfind("+ ", 0) == 0) {
            if (!last)
                Fail(file, number, "a \"+\" line continues no text");
            *last += '\n' + line.substr(std::min<std::size_t>(2, line.size()));
            continue;
        }
        last = nullptr;
        // An empty line of a list may lose its trailing blank in an editor.
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0)
            line += ' ';
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            Fail(file, number, "no \" = \"");
        const std::string key = line.substr(0, equals);
        const std::string text = line.substr(equals + 3);
        if (key == "language") {
            table.language = static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
            continue;
        }
        if (std::count(key.begin(), key.end(), '/') != 2)
            Fail(file, number, "the key is not Form/Component/Property: " + key);
        if (text.empty() && key.find('#') == std::string::npos)
            Fail(file, number, "no text for " + key);
        const auto [it, added] = table.texts.emplace(key, text);
        if (!added)
            Fail(file, number, "a second text for " + key);
        last = &it->second;
    }
    if (table.language == 0)
        throw std::runtime_error(file + ": no \"language = 0x....\" line");
    return table;
}

struct Key {
    std::string form, entry; // entry: component, U+0001, property
    int line = -1;           // a list's line, else -1
};

Key SplitKey(const std::string& key) {
    const std::size_t first = key.find('/');
    const std::size_t second = key.find('/', first + 1);
    Key out{key.substr(0, first), {}, -1};
    std::string property = key.substr(second + 1);
    const std::size_t hash = property.rfind('#');
    if (hash != std::string::npos) {
        out.line = std::stoi(property.substr(hash + 1));
        property.erase(hash);
    }
    out.entry = key.substr(first + 1, second - first - 1) + '\x01' + property;
    return out;
}

void Write(const std::string& output, const std::vector<Table>& tables) {
    const Table& english = tables.front();
    for (const Table& table : tables)
        for (const auto& [key, text] : table.texts)
            if (!english.texts.count(key))
                throw std::runtime_error(table.file + ": " + key + " is no English text");

    // Per form and entry: the texts of each table, a list by its lines.
    struct Entry {
        bool list = false;
        std::vector<std::vector<std::string>> lines; // per table
    };
    std::map<std::string, std::map<std::string, Entry>> forms;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (const auto& [name, text] : tables[t].texts) {
            const Key key = SplitKey(name);
            Entry& entry = forms[key.form][key.entry];
            entry.list = key.line >= 0;
            entry.lines.resize(tables.size());
            std::vector<std::string>& lines = entry.lines[t];
            const std::size_t index = key.line >= 0 ? static_cast<std::size_t>(key.line) : 0;
            if (lines.size() <= index)
                lines.resize(index + 1);
            lines[index] = text;
        }
    }

    TNWBabelServer server;
    for (const Table& table : tables)
        server.Languages().Add(table.language);
    for (auto& [formName, entries] : forms) {
        TNWTranslationList& list = server.Forms().Add(formName);
        for (auto& [entryName, entry] : entries) {
            // Item 0 the source (English), item i+1 language i.
            if (entry.list) {
                TNWListTranslation translation;
                translation.Items.emplace_back(entry.lines[0], true);
                const std::vector<std::string>& english = entry.lines[0];
                for (std::size_t t = 0; t < tables.size(); ++t) {
                    std::vector<std::string> lines = entry.lines[t];
                    lines.resize(english.size());
                    // A line without words (markup, a rule) needs no translation.
                    for (std::size_t i = 0; i < lines.size(); ++i)
                        if (lines[i].empty() && !HasWordsOutsideMarkup(english[i]))
                            lines[i] = english[i];
                    translation.Items.emplace_back(std::move(lines), true);
                }
                list.Add(entryName, std::move(translation));
            } else {
                std::vector<std::string> texts = {entry.lines[0].at(0)};
                for (std::size_t t = 0; t < tables.size(); ++t)
                    texts.push_back(entry.lines[t].empty() ? std::string() : entry.lines[t][0]);
                list.Add(entryName, TNWOneTranslation(std::move(texts), true));
            }
        }
    }
    TMemoryStream out;
    server.SaveToStream(out);
    WriteFileAtomic(output, out.AsString());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT english.txt [other.txt...]\n", argv[0]);
        return 2;
    }
    try {
        std::vector<Table> tables;
        for (int i = 2; i < argc; ++i)
            tables.push_back(ReadTable(argv[i]));
        Write(argv[1], tables);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumen_btf_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The translator of one form, frame or module: a language of the translation
// file applied to its owner's components.
#include "core/babel.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <variant>

#include "core/babel_server.h"
#include "core/babel_store.h"
#include "core/text_container.h"

namespace lumen {

bool ParseTranslationEntryName(const std::string& name, TNWTranslationTarget& target) {
    // Without the separator target is left untouched; after it, target is reset, so a later false
    // still leaves a partly filled target.
    const std::size_t separator = name.find(kBabelEntrySeparator);
    if (separator == std::string::npos)
        return false;
    target = {};
    target.ComponentPath = name.substr(0, separator);
    std::string property = name.substr(separator + 1);
    const std::size_t at = property.find('@');
    if (at != std::string::npos) {
        const std::size_t dot = property.find('.', at);
        if (dot == std::string::npos)
            return false;
        const std::string number = property.substr(dot + 1);
        int index = -1;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
        if (ec != std::errc() || end != number.data() + number.size() || index < 0)
            return false;
        target.SubProperty = property.substr(at + 1, dot - at - 1);
        target.ItemIndex = index;
        property.resize(at);
    }
    target.PropertyPath = std::move(property);
    // A name whose property part is empty, or starts with '@', is rejected here.
    return !target.PropertyPath.empty();
}

bool IsOnlyLineBreaks(const TranslationLines& lines) {
    // An empty list is not treated as line breaks only, but a list of empty lines is: {"", "\r\n"}
    // gives true.
    if (lines.empty())
        return false;
    for (const std::string& line : lines)
        if (line.find_first_not_of("\r\n") != std::string::npos)
            return false;
    return true;
}

TranslationLines MergeTextContainerLines(const TranslationLines& current, const TranslationLines& source,
                                         const TranslationLines& translated) {
    // The result keeps the current list's length; lines beyond it in source or translated are
    // dropped.
    TranslationLines lines = current;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Per line a non-empty translation wins, then a non-empty source line, else the current
        // line stays: current {"a","b","c"}, source {"A","B"}, translated {"x",""} gives
        // {"x","B","c"}.
        if (i < translated.size() && !translated[i].empty())
            lines[i] = translated[i];
        else if (i < source.size() && !source[i].empty())
            lines[i] = source[i];
    }
    return lines;
}

// ---- TNWTranslationTargets

bool HasWordsOutsideMarkup(const std::string& text) {
    // Only letters and bytes of 0x80 and above count, outside the angle brackets: "<b></b>" and
    // "<p>123</p>" give false, "<b>Hi</b>" gives true.
    bool inTag = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag && (u >= 0x80 || std::isalpha(u)))
            return true;
    }
    return false;
}

// Keys are ordered by component, then by property, both with BabelNameLess.
bool TNWTranslationTargets::KeyLess::operator()(const Key& a, const Key& b) const {
    if (BabelNameLess(a.first, b.first))
        return true;
    if (BabelNameLess(b.first, a.first))
        return false;
    return BabelNameLess(a.second, b.second);
}

void TNWTranslationTargets::AddTextContainer(TCustomNWTextContainer& container) {
    // The container is captured by reference, so it must outlive these targets.
    AddTextContainer(
        container.Name(), [&container] { return *container.Texts(); },
        [&container](const TranslationLines& lines) { container.SetTexts(lines); });
}

void TNWTranslationTargets::AddTextContainer(const std::string& component, LinesGetter get, LinesSetter set) {
    // A second registration for the same component replaces the first; container lists are always
    // keyed by the property "Texts".
    m_lists[Key(component, "Texts")] = {std::move(get), std::move(set), true};
}

void TNWTranslationTargets::AddStringList(const std::string& component, const std::string& property,
                                          LinesSetter set, LinesGetter get) {
    m_lists[Key(component, property)] = {std::move(get), std::move(set), false};
}

void TNWTranslationTargets::AddText(const std::string& component, const std::string& property, TextSetter set,
                                    std::function<std::string()> get) {
    m_texts[Key(component, property)] = {std::move(set), std::move(get)};
}

std::vector<TNWTranslatableText> TNWTranslationTargets::TranslatableTexts() const {
    std::vector<TNWTranslatableText> out;
    // Component and property are joined by the byte 0x01; all lists come before all single texts,
    // and targets without a getter are left out.
    const auto name = [](const Key& key) { return key.first + '\x01' + key.second; };
    for (const auto& [key, list] : m_lists)
        if (list.get)
            out.push_back({name(key), true, list.get()});
    for (const auto& [key, text] : m_texts)
        if (text.get)
            out.push_back({name(key), false, {text.get()}});
    return out;
}

bool TNWTranslationTargets::ApplyText(const TNWTranslationTarget& target, const std::string& text) const {
    // Collection items (an entry with '@') are not applied by name here, so false is returned for
    // them.
    if (target.IsCollectionItem())
        return false;
    const auto found = m_texts.find(Key(target.ComponentPath, target.PropertyPath));
    if (found == m_texts.end())
        return false;
    found->second.set(text);
    return true;
}

bool TNWTranslationTargets::ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                                       const TranslationLines& translated) const {
    if (target.IsCollectionItem())
        return false;
    const auto found = m_lists.find(Key(target.ComponentPath, target.PropertyPath));
    if (found == m_lists.end())
        return false;
    const ListTarget& list = found->second;
    // A text container is merged line by line into its current texts; a plain list gets the chosen
    // lines whole.
    list.set(list.container ? MergeTextContainerLines(list.get(), source, translated) : translated);
    return true;
}

// ---- TNWBabel

TNWBabel::TNWBabel(TNWTranslationOwner& owner, TNWBabelServer* server) : m_owner(owner) {
    SetServer(server);
}

TNWBabel::~TNWBabel() {
    try {
        // Exceptions are swallowed because they must not leave a destructor.
        SetServer(nullptr);
    } catch (...) {
    }
}

void TNWBabel::SetServer(TNWBabelServer* server) {
    if (server == m_server)
        return;
    // The old server is told first, so the translator is never registered with two servers at
    // once.
    if (m_server)
        m_server->UnregisterBabel(this);
    m_server = server;
    if (m_server)
        m_server->RegisterBabel(this);
}

void TNWBabel::Loaded() {
    if (m_server)
        Translate(m_server->Language());
}

void TNWBabel::Translate(int language) {
    if (!m_server)
        return;
    // Only entries filed under the owner's class name are used; without a server nothing is
    // translated and OnAfterTranslation does not fire.
    const TNWTranslationList* entries = m_server->Forms().Find(m_owner.TranslationClassName());
    if (entries) {
        for (const auto& entry : entries->Entries()) {
            try {
                TNWTranslationTarget target;
                if (!ParseTranslationEntryName(entry.Name, target))
                    continue;
                if (const auto* one = std::get_if<TNWOneTranslation>(&entry.Item)) {
                    // Slot 0 holds the source text and language n sits at slot n + 1; an empty
                    // translation falls back to the source.
                    std::string text = one->GetString(language + 1);
                    if (text.empty())
                        text = one->GetString(0);
                    m_owner.ApplyText(target, text);
                } else {
                    const auto& list = std::get<TNWListTranslation>(entry.Item);
                    const TNWFillingStringList* source = list.Item(0);
                    const TNWFillingStringList* chosen = list.Item(language + 1);
                    const TranslationLines empty;
                    const TranslationLines& sourceLines = source ? source->Strings : empty;
                    // A translation of line breaks only counts as missing, so the source lines are
                    // applied in its place.
                    const TranslationLines& lines =
                        chosen && !IsOnlyLineBreaks(chosen->Strings) ? chosen->Strings : sourceLines;
                    m_owner.ApplyLines(target, sourceLines, lines);
                }
            } catch (const std::exception&) {
                // This entry only; the rest of the owner is still translated.
            }
        }
    }
    // Fires even when the owner's class has no entries, so the handler can finish translating what
    // the file does not name.
    if (OnAfterTranslation)
        OnAfterTranslation(*this);
}

} // namespace lumen

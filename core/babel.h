#pragma once
// The translator of one form, frame or module: applies a language of its
// server's translation file to the components of its owner. What a component
// path and a property mean is the owner's business (TNWTranslationOwner): the
// engine's modules name their text containers (TNWModuleTranslationOwner),
// windows find their widgets by object name (core/gui).
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lumen {

class TNWBabelServer;
class TCustomNWTextContainer;

using TranslationLines = std::vector<std::string>;

// One entry's target, from its name: component path, U+0001, property path,
// where the property path may end in "@Sub.N" (string property Sub of item N of
// the collection property).
struct TNWTranslationTarget {
    std::string ComponentPath; // "" the owner itself; "Frame.Button"
    std::string PropertyPath;  // "Caption", "Hint", "Caption.Caption", "Columns"
    std::string SubProperty;   // "Caption" of "Columns@Caption.2"
    int ItemIndex = -1;        // 2 of "Columns@Caption.2"; -1 without an item
    bool IsCollectionItem() const { return ItemIndex >= 0; }
};

// False when name is no entry name (no U+0001, an item number that is not one).
bool ParseTranslationEntryName(const std::string& name, TNWTranslationTarget& target);

// Whether a text has words outside markup: a line that is only tags
// ("<html>") needs no translation. Bytes of multi-byte characters count as
// letters.
bool HasWordsOutsideMarkup(const std::string& text);

// True for a list of at least one line whose text is nothing but line breaks.
bool IsOnlyLineBreaks(const TranslationLines& lines);

// A text container's lines after a translation: line i takes translated line i,
// or, when that is empty or missing, source line i when that is not empty; a
// line with neither keeps its text.
TranslationLines MergeTextContainerLines(const TranslationLines& current, const TranslationLines& source,
                                         const TranslationLines& translated);

// A text that an owner's translator reaches, as the owner shows it now: what
// a translation file needs an entry for.
struct TNWTranslatableText {
    std::string Name;       // component path, U+0001, property path
    bool IsList = false;    // a string-list property (lines), else one text
    TranslationLines Lines; // a text: one line
};

class TNWTranslationOwner {
public:
    virtual ~TNWTranslationOwner() = default;
    // The class name the translation file lists the entries under ("TMainForm").
    virtual const std::string& TranslationClassName() const = 0;
    // Sets a string property (text is UTF-8, already the source when the
    // language has none). False when the owner has no such component or
    // property; the entry is then skipped.
    virtual bool ApplyText(const TNWTranslationTarget& target, const std::string& text) = 0;
    // Sets a string-list property from the source and the chosen lines.
    virtual bool ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                            const TranslationLines& translated) = 0;
    // Every non-empty text the entries can reach, with its current value.
    virtual std::vector<TNWTranslatableText> TranslatableTexts() const { return {}; }
};

// Components that are no widgets, addressed by name: text containers (their
// "Texts" take the translated lines one by one), other string lists (replaced
// whole) and string properties.
class TNWTranslationTargets {
public:
    using LinesGetter = std::function<TranslationLines()>;
    using LinesSetter = std::function<void(const TranslationLines&)>;
    using TextSetter = std::function<void(const std::string&)>;

    // Under the container's own name; the container must outlive this object.
    void AddTextContainer(TCustomNWTextContainer& container);
    void AddTextContainer(const std::string& component, LinesGetter get, LinesSetter set);
    // get tells the current lines or text (for TranslatableTexts); it may stay unset.
    void AddStringList(const std::string& component, const std::string& property, LinesSetter set,
                       LinesGetter get = {});
    void AddText(const std::string& component, const std::string& property, TextSetter set,
                 std::function<std::string()> get = {});

    // The registered components that can tell their texts, in name order.
    std::vector<TNWTranslatableText> TranslatableTexts() const;

    bool ApplyText(const TNWTranslationTarget& target, const std::string& text) const;
    bool ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                    const TranslationLines& translated) const;
    bool Empty() const { return m_lists.empty() && m_texts.empty(); }

private:
    struct ListTarget {
        LinesGetter get;
        LinesSetter set;
        bool container = false; // a text container: merged line by line
    };
    struct TextTarget {
        TextSetter set;
        std::function<std::string()> get;
    };
    using Key = std::pair<std::string, std::string>; // component, property
    // Names compare without regard to case, as the translation file's do.
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const;
    };
    std::map<Key, ListTarget, KeyLess> m_lists;
    std::map<Key, TextTarget, KeyLess> m_texts;
};

// The owner of a module without windows: a class name and named components.
class TNWModuleTranslationOwner : public TNWTranslationOwner {
public:
    explicit TNWModuleTranslationOwner(std::string className) : m_className(std::move(className)) {}
    const std::string& TranslationClassName() const override { return m_className; }
    bool ApplyText(const TNWTranslationTarget& target, const std::string& text) override {
        return Targets.ApplyText(target, text);
    }
    bool ApplyLines(const TNWTranslationTarget& target, const TranslationLines& source,
                    const TranslationLines& translated) override {
        return Targets.ApplyLines(target, source, translated);
    }
    std::vector<TNWTranslatableText> TranslatableTexts() const override {
        return Targets.TranslatableTexts();
    }

    TNWTranslationTargets Targets;

private:
    std::string m_className;
};

class TNWBabel {
public:
    // Registers with server (when given). The owner must outlive the translator.
    explicit TNWBabel(TNWTranslationOwner& owner, TNWBabelServer* server = nullptr);
    ~TNWBabel();
    TNWBabel(const TNWBabel&) = delete;
    TNWBabel& operator=(const TNWBabel&) = delete;

    TNWBabelServer* Server() const { return m_server; }
    // Leaves the old server, joins the new one (nullptr only leaves).
    void SetServer(TNWBabelServer* server);
    TNWTranslationOwner& Owner() const { return m_owner; }

    // With a server: Translate(the server's language). Call it once the owner's
    // components exist (a window: right after setupUi).
    void Loaded();
    // Applies language to the owner's entries, each on its own: an entry whose
    // component or property is missing, or that fails, is skipped. Then
    // OnAfterTranslation fires, also when the file has no entries for the owner.
    void Translate(int language);

    std::function<void(TNWBabel& sender)> OnAfterTranslation;

private:
    friend class TNWBabelServer;
    TNWTranslationOwner& m_owner;
    TNWBabelServer* m_server = nullptr;
};

} // namespace lumen

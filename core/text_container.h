#pragma once
// Numbered texts (messages, captions, status words) that code takes by index,
// so that no user-visible literal sits in the code and a language switch
// replaces every text at once. The same object shows message boxes whose text
// and caption come from its lines.
//
// Worker threads read lines while the main thread may replace them for a new
// language: the lines are an immutable snapshot that a replacement swaps whole
// under a small lock, so a reader always sees one complete set.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumen {

class TCustomNWTextContainer {
public:
    using Lines = std::vector<std::string>;

    explicit TCustomNWTextContainer(std::string name = {}, Lines texts = {});
    virtual ~TCustomNWTextContainer() = default;
    TCustomNWTextContainer(const TCustomNWTextContainer&) = delete;
    TCustomNWTextContainer& operator=(const TCustomNWTextContainer&) = delete;

    // The component name under which a translation addresses the lines.
    const std::string& Name() const { return m_name; }

    // The lines as one consistent snapshot.
    std::shared_ptr<const Lines> Texts() const;
    // Replaces the lines (main thread only); nullptr empties the list.
    void SetTexts(const Lines* value);
    void SetTexts(const Lines& value) { SetTexts(&value); }
    int Count() const;

    // The line at index; EListError "List index out of bounds (<index>)" otherwise.
    std::string GetText(int index) const;

    // Shows a modal message box through the installed UserPrompt (which turns a
    // literal "\n" into a line break) and returns the button code (IDYES 6 ...).
    // Main thread only.
    int MessageBox(const std::string& text, const std::string& caption, int flags) const;
    // MessageBox with text and caption taken from the lines; a bad index raises
    // before anything is shown.
    int MessageBoxByIndex(int textIndex, int captionIndex, int flags) const;

private:
    std::string m_name;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Lines> m_lines;
};

// The container whose lines are set in a form or module and seen by the translator.
class TNWTextContainer : public TCustomNWTextContainer {
public:
    using TCustomNWTextContainer::TCustomNWTextContainer;
};

} // namespace lumen

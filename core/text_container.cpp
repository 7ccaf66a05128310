// Numbered texts taken by index, swapped whole for a new language, and the
// message boxes they make.
#include "core/text_container.h"

#include "core/int_list.h"
#include "core/user_prompt.h"

namespace lumen {

TCustomNWTextContainer::TCustomNWTextContainer(std::string name, Lines texts)
    : m_name(std::move(name)), m_lines(std::make_shared<const Lines>(std::move(texts))) {}

// The pointer is copied under the lock, so the caller keeps its snapshot alive and unchanged even
// if SetTexts swaps in another one meanwhile.
std::shared_ptr<const TCustomNWTextContainer::Lines> TCustomNWTextContainer::Texts() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void TCustomNWTextContainer::SetTexts(const Lines* value) {
    // The new list is built outside the lock, so readers wait only for the pointer swap, not for
    // the copy.
    auto fresh = std::make_shared<const Lines>(value ? *value : Lines());
    std::lock_guard lock(m_mutex);
    m_lines = std::move(fresh);
}

int TCustomNWTextContainer::Count() const {
    return static_cast<int>(Texts()->size());
}

std::string TCustomNWTextContainer::GetText(int index) const {
    // One snapshot serves both the bounds check and the read, so a swap in between cannot leave
    // the checked index past the list.
    const auto lines = Texts();
    if (index < 0 || static_cast<std::size_t>(index) >= lines->size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return (*lines)[static_cast<std::size_t>(index)];
}

int TCustomNWTextContainer::MessageBox(const std::string& text, const std::string& caption, int flags) const {
    return GetUserPrompt().MessageBox(text, caption, flags);
}

int TCustomNWTextContainer::MessageBoxByIndex(int textIndex, int captionIndex, int flags) const {
    // Both texts are looked up before anything is shown, so a bad caption index also raises with
    // no box on screen.
    const std::string text = GetText(textIndex);
    const std::string caption = GetText(captionIndex);
    return MessageBox(text, caption, flags);
}

} // namespace lumen

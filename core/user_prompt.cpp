// The installed user prompt (until one is installed, a default that answers No
// or OK without asking), the default answer of a flag value, and the line
// breaks of stored message texts.
#include "core/user_prompt.h"

#include <atomic>

#include "core/nw_utils.h"

namespace lumen {

std::string ExpandLineBreaks(const std::string& text) { return ReplaceAll(text, "\\n", "\n"); }

int DefaultAnswer(int flags) {
    const bool yesNo = (flags & 0x000F) == MB_YESNO;
    if (!yesNo)
        return IDOK;
    return (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
}

namespace {
class DefaultPrompt final : public UserPrompt {
public:
    int MessageBox(const std::string&, const std::string&, int flags) override {
        return (flags & 0x000F) == MB_YESNO ? IDNO : IDOK;
    }
};
DefaultPrompt g_default;
std::atomic<UserPrompt*> g_prompt {nullptr};
} // namespace

UserPrompt& GetUserPrompt() {
    UserPrompt* p = g_prompt.load(std::memory_order_acquire);
    return p ? *p : g_default;
}

void SetUserPrompt(UserPrompt* prompt) { g_prompt.store(prompt, std::memory_order_release); }

} // namespace lumen

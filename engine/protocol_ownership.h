#pragma once
// Keeps the program the desktop's handler of pcast: and podcast: links, as
// the setting MaintainProtocolOwnership asks at every start. The user is asked
// at most once per start, and a Yes for one scheme also takes the other:
//
// 1. pcast not ours: unless silent, ask; No ends here for both schemes, a Yes
//    means the second one is taken without asking. Then register pcast.
// 2. podcast ours: done. Else, when we may still ask, ask and register unless
//    the answer is No; otherwise register it unasked.
//
// A registration that cannot be written is logged; nothing is shown.
#include <string>

namespace lumen {

class UserPrompt;

// The scheme layer the check works over (the XDG one in the program, a fake
// in tests).
class ProtocolRegistry {
public:
    virtual ~ProtocolRegistry() = default;
    virtual bool IsOwner(const std::string& scheme, const std::string& command) = 0;
    // False when the registration could not be written.
    virtual bool Register(const std::string& scheme, const std::string& command,
                          const std::string& description) = 0;
};

// platform/url_schemes.h.
class DesktopProtocolRegistry final : public ProtocolRegistry {
public:
    bool IsOwner(const std::string& scheme, const std::string& command) override;
    bool Register(const std::string& scheme, const std::string& command,
                  const std::string& description) override;
};

struct ProtocolOwnershipRequest {
    std::string command;  // ProtocolCommand(): the program in quotes, a blank, %1
    bool silent = false;  // MaintainProtocolOwnershipSilently
    std::string question; // database text 28
    std::string caption;  // database text 19
};

void CheckProtocolOwnership(ProtocolRegistry& registry, UserPrompt& prompt,
                            const ProtocolOwnershipRequest& request);

// The same with the program's command, settings, texts and prompt.
void CheckProtocolOwnership();

} // namespace lumen

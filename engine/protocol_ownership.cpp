// The check at start that keeps the program the desktop's handler of pcast: and
// podcast: links.
#include "engine/protocol_ownership.h"

#include "core/log_sink.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/url_schemes.h"

namespace lumen {

namespace {

constexpr const char* kDescription = "podcast feeds";

// Every registration, pcast and podcast alike, is given this description.
void RegisterLogged(ProtocolRegistry& registry, const std::string& scheme, const std::string& command) {
    // A failed registration is only logged: the user sees nothing and the check goes on to the
    // next scheme.
    if (!registry.Register(scheme, command, kDescription))
        LogValues({"Protocol registration failed", scheme});
}

bool AskYes(UserPrompt& prompt, const ProtocolOwnershipRequest& request) {
    // Any answer other than IDNO counts as Yes.
    return prompt.MessageBox(request.question, request.caption, MB_YESNO | MB_ICONQUESTION) != IDNO;
}

} // namespace

bool DesktopProtocolRegistry::IsOwner(const std::string& scheme, const std::string& command) {
    return IsProtocolOwner(scheme, command);
}

bool DesktopProtocolRegistry::Register(const std::string& scheme, const std::string& command,
                                       const std::string& description) {
    return RegisterProtocol(scheme, command, description);
}

void CheckProtocolOwnership(ProtocolRegistry& registry, UserPrompt& prompt,
                            const ProtocolOwnershipRequest& request) {
    // mayAsk stays true only until the user has been asked once, so one start shows at most one
    // question.
    bool mayAsk = !request.silent;
    if (!registry.IsOwner("pcast", request.command)) {
        if (!request.silent) {
            // A No here ends the whole check, so podcast is left unregistered as well.
            if (!AskYes(prompt, request))
                return;
            // The Yes for pcast also covers podcast, which is then registered without asking.
            mayAsk = false;
        }
        RegisterLogged(registry, "pcast", request.command);
    }
    if (registry.IsOwner("podcast", request.command))
        return;
    // For example, when silent, or after a Yes for pcast, mayAsk is false and podcast is
    // registered unasked.
    if (mayAsk && !AskYes(prompt, request))
        return;
    RegisterLogged(registry, "podcast", request.command);
}

void CheckProtocolOwnership() {
    DesktopProtocolRegistry registry;
    ProtocolOwnershipRequest request;
    request.command = ProtocolCommand();
    request.silent = SettingsDM().MaintainProtocolOwnershipSilentlySetting.AsBoolean();
    request.question = Data().Texts.GetText(28);
    request.caption = Data().Texts.GetText(19);
    CheckProtocolOwnership(registry, GetUserPrompt(), request);
}

} // namespace lumen

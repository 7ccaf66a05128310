/*
 * Holds one program-wide handler in a function-local static; a request made while none is set is
 * dropped.
 */
#include "ui/dialogs/help_request.h"

namespace lumen {

namespace {
HelpTopicHandler& Handler() {
    static HelpTopicHandler handler;
    return handler;
}
} // namespace

void SetHelpTopicHandler(HelpTopicHandler handler) {
    Handler() = std::move(handler);
}

void RequestHelpTopic(const std::string& topic) {
    if (Handler())
        Handler()(topic);
}

} // namespace lumen

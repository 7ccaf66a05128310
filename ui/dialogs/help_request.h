#pragma once
// Where the dialogs' help buttons send their topic ("HTML/Forms/newfeed.html"):
// the handler the program installs over its help viewer. Without one a help
// request does nothing. Main thread only.
#include <functional>
#include <string>

namespace lumen {

using HelpTopicHandler = std::function<void(const std::string& topic)>;

void SetHelpTopicHandler(HelpTopicHandler handler);
void RequestHelpTopic(const std::string& topic);

} // namespace lumen

// Placeholder until the pick-up lands.
#include "engine/check_external_subscriptions.h"

namespace lumen {

std::vector<std::string> TakeExternalSubscriptions(const std::string&) { return {}; }

} // namespace lumen

#pragma once
// The drop handling of the subscriptions tree: a drag is accepted while it
// carries text, and a drop hands that text to addFeedWithURL once the drop
// event has returned (the add-feed dialog is modal, and a modal loop inside a
// drop stalls the drag source).
//
//   ConnectFeedURLDrop(URLDrop, [this](const std::string& url) { AddFeedWithURL(url); });
//   URLDrop.SetTarget(ui->FeedsVT);
#include <functional>
#include <string>

#include "controls/url_drop_target.h"

namespace lumen {

void ConnectFeedURLDrop(TURLDropTarget& drop, std::function<void(const std::string& url)> addFeedWithURL);

} // namespace lumen

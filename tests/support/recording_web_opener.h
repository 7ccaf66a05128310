#pragma once
// A web opener that records the addresses it is given instead of starting a
// browser (tests only); installed while it lives.
//
//   test::RecordingWebOpener webOpener;
//   OpenWebAddress("https://example.org/");
//   EXPECT_EQ(webOpener.opened, std::vector<std::string>{"https://example.org/"});
#include <string>
#include <vector>

#include "core/web_link.h"

namespace lumen::test {

class RecordingWebOpener {
public:
    RecordingWebOpener() {
        SetWebOpener([this](const std::string& address, std::string&) {
            opened.push_back(address);
            return true;
        });
    }
    ~RecordingWebOpener() { SetWebOpener({}); }
    RecordingWebOpener(const RecordingWebOpener&) = delete;
    RecordingWebOpener& operator=(const RecordingWebOpener&) = delete;

    std::vector<std::string> opened;
};

} // namespace lumen::test

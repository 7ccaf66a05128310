#pragma once
// What one pump report looks like in the main window: the three pump panels of
// the status bar, the mover panel and the tray hint. Computed without widgets,
// so the texts are tested on their own.
#include <string>
#include <vector>

#include "core/datetime.h"
#include "engine/status_pump.h"

namespace lumen {

class TCustomNWTextContainer;

// The English lines of the main window's Texts container: the status-bar formats.
const std::vector<std::string>& MainFormTextsDefaults();
enum MainFormText {
    kTextChecking = 0,    // "Checking: %d"
    kTextDownloading = 1, // "Downloading: %d/%d"
    kTextMovingYes = 2,   // "Moving: Yes"
    kTextMovingNo = 3,    // "Moving: No"
    kTextMoving = 4,      // "Moving"
};

struct StatusView {
    std::string panel1; // "Checking: 1/3"
    std::string panel2; // "Downloading: 2/1, 85KiB/s"
    std::string panel3; // "Moving: Yes"
    bool moverShown = false;
    std::string moverLabel; // "Moving" + blank + the file
    int moverPerMille = 0;  // 0..1000, the engine's share of the 64-bit counts
    // With CR LF between its lines, as the tray shows it.
    std::string hint;
};

// The inputs that do not come from the report.
struct StatusViewTexts {
    // The window's Texts (translated or not); lines it lacks, or whose markers
    // differ from the English ones, are taken in English.
    const TCustomNWTextContainer* texts = nullptr;
    std::string productName;      // GetProductName()
    std::string productTitle;     // product name and version, GetProductTitle()
    std::string nextCheckCaption; // database text 21, "Next check:  "
};

StatusView ComputeStatusView(const PumpReport& report, const StatusViewTexts& texts);

// A moment's time of day in the user's short time format.
std::string FormatShortTime(DateTime moment);

} // namespace lumen

// The texts and states one pump report shows in the main window, computed
// without widgets.
#include "ui/main/status_view.h"

#include <QLocale>
#include <QTime>
#include <algorithm>

#include "core/text_container.h"
#include "core/text_format.h"
#include "engine/common_helpers.h"

namespace lumen {

// Turns one pump report into the status bar's three panel texts, the mover panel's label and
// share, and the tray hint, without touching widgets. ComputeStatusView takes every format through
// Line, which uses the window's own Texts line where it has one and the English default from
// MainFormTextsDefaults otherwise, so these defaults must stay in the order of MainFormText.
const std::vector<std::string>& MainFormTextsDefaults() {
    static const std::vector<std::string> lines{"Checking: %d", "Downloading: %d/%d", "Moving: Yes",
                                                "Moving: No", "Moving"};
    return lines;
}

namespace {

std::string Line(const StatusViewTexts& texts, int index) {
    const std::string& source = MainFormTextsDefaults().at(static_cast<std::size_t>(index));
    if (!texts.texts)
        return source;
    const auto lines = texts.texts->Texts();
    // No container lines, or fewer lines than index needs, falls back to the English source.
    if (!lines || index >= static_cast<int>(lines->size()))
        return source;
    return CheckedFormat((*lines)[static_cast<std::size_t>(index)], source);
}

} // namespace

std::string FormatShortTime(DateTime moment) {
    int hour = 0, min = 0, sec = 0, msec = 0;
    DecodeTime(moment, hour, min, sec, msec);
    return QLocale().toString(QTime(hour, min, sec), QLocale::ShortFormat).toStdString();
}

StatusView ComputeStatusView(const PumpReport& report, const StatusViewTexts& texts) {
    StatusView view;
    // The Checking format gets "/%d" added so it takes two numbers: checking 1 and queued 3 give
    // "Checking: 1/3".
    view.panel1 = FormatText(Line(texts, kTextChecking) + "/%d", {report.checking, report.queued});
    view.panel2 = FormatText(Line(texts, kTextDownloading), {report.downloading, report.waiting});
    // The speed is shown only while at least one download runs.
    if (report.downloading > 0)
        view.panel2 += ", " + FormatSize(0, report.speed) + "/s";

    const MoverReport& mover = report.mover;
    view.moverShown = mover.moving;
    if (mover.moving) {
        view.panel3 = Line(texts, kTextMovingYes);
        view.moverLabel = Line(texts, kTextMoving) + " " + mover.currentFile;
        // A share outside 0..1000 is clamped, so the bar stays in its range.
        view.moverPerMille = std::clamp(mover.perMille, 0, 1000);
    } else {
        view.panel3 = Line(texts, kTextMovingNo);
    }

    const bool active = report.checking > 0 || report.queued > 0 || report.downloading > 0 ||
                        report.waiting > 0 || mover.moving;
    // Busy: product name plus the three panels; idle with no next check: title only; otherwise
    // title plus caption and time.
    if (active)
        view.hint = texts.productName + "\r\n" + view.panel1 + "  " + view.panel2 + "  " + view.panel3;
    else if (report.nextCheck == 0)
        view.hint = texts.productTitle;
    else
        view.hint = texts.productTitle + "\r\n" + texts.nextCheckCaption + FormatShortTime(report.nextCheck);
    return view;
}

} // namespace lumen

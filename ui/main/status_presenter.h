#pragma once
// Shows each pump report in the main window: the status bar SB (panel 0 a
// stretching label that stays empty, panels 1 to 3 permanent labels of 100,
// 200 and 100 pixels), the mover panel, the log pane and the tray hint.
//
//   TStatusPresenter status(SB, {MoverPanel, MoverLbl, MoverPB}, LogMemo, &Texts);
//   status.SetTrayHint([this](const QString& hint) { tray->setToolTip(hint); });
//   status.Show(report);
#include <QString>
#include <functional>

#include "ui/main/status_view.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QWidget;

namespace lumen {

struct MoverWidgets {
    QWidget* MoverPanel = nullptr;
    QLabel* MoverLbl = nullptr;
    QProgressBar* MoverPB = nullptr;
};

class TStatusPresenter {
public:
    // The newest lines LogMemo keeps.
    static constexpr int kLogLines = 10000;

    // Adds the four panels to SB (object names "SBPanel0" to "SBPanel3"), sets
    // MoverPB's range to 0..1000 and hides the mover panel, and makes LogMemo
    // keep the newest kLogLines lines. Any widget may be nullptr. texts: the
    // window's Texts (nullptr: English).
    TStatusPresenter(QStatusBar* SB, MoverWidgets mover, QPlainTextEdit* LogMemo,
                     const TCustomNWTextContainer* texts);

    // Receives the tray hint, its CR LF turned into a line break.
    void SetTrayHint(std::function<void(const QString&)> setHint) {
        m_setHint = std::move(setHint);
        m_hintSent = false;
    }

    void Show(const PumpReport& report);

    QLabel* Panel(int index) const { return m_panels[index]; }
    const StatusView& LastView() const { return m_last; }

private:
    StatusViewTexts Texts() const;

    QLabel* m_panels[4] = {};
    MoverWidgets m_mover;
    QPlainTextEdit* m_log;
    const TCustomNWTextContainer* m_texts;
    std::function<void(const QString&)> m_setHint;
    bool m_hintSent = false;
    StatusView m_last;
};

// The hint as a tool tip shows it: CR LF and lone CRs become line breaks.
QString TrayHintText(const std::string& hint);

} // namespace lumen

#pragma once
// The update dialog: the face of one auto-updater run. It shows one of four
// panels (0 checking, 1 update found, 2 no update, 3 downloading), lets the
// user accept or refuse a found update, shows the download's progress and
// ends with 6 when the update was applied (the caller then ends the program),
// 7 from the no-update panel or a silent run that found nothing, and 2 when
// the user refused or cancelled.
//
// No exec(): the caller creates it, calls Start and acts on finished(int).
// The run goes on a thread of its own (UpdateRunner); its events reach the
// window through the MainThread dispatcher and are ignored once the dialog
// has closed. finished is emitted only after the run's thread has ended (or,
// if it does not end within a bound, was left holding nothing of the
// window's), so the receiver may delete the dialog then. A silent start shows
// nothing until an update is found. There is no close box; a close from the
// window manager, like Esc, acts as the current panel's Cancel button.
// The texts are Swedish in every language: the form has no translator.
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/update/update_runner.h"

namespace Ui {
class TWebUpdateForm;
}

namespace lumen {

class TWebUpdateForm : public QDialog {
    Q_OBJECT
public:
    // The results finished(int) carries, as the message-box answers.
    static constexpr int kResultCancel = 2;
    static constexpr int kResultYes = 6; // applied: end the program
    static constexpr int kResultNo = 7;

    // Progress reaches the window at most this often.
    static constexpr std::chrono::milliseconds kProgressInterval{100};
    // A run that has not ended this long after the close is left to end on its own.
    static constexpr std::chrono::milliseconds kStopBound{2000};

    explicit TWebUpdateForm(std::unique_ptr<UpdateRunner> runner, QWidget* parent = nullptr);
    ~TWebUpdateForm() override;

    void FormCreate();
    // Shows panel 0 (nothing at all when silent) and starts the run 100 ms later.
    void Start(bool silent);
    void SetPanel(int number);
    int Panel() const;

    void StarterTimer();
    void UpdJaBtnClick();
    void UpdNejBtnClick();
    void AvbrytKollBtnClick();
    void StengBtnClick();

    // The dialog has closed (finished may still be waiting for the run).
    bool Closing() const { return m_closing; }

    // The widgets, named as in the form's design.
    std::unique_ptr<Ui::TWebUpdateForm> ui;

public slots:
    // Esc and a close from the window manager: the current panel's Cancel.
    void reject() override;
    // Closes the window now; finished(result) follows once the run has ended.
    void done(int result) override;

private:
    struct Bridge;

    // Main-thread halves of the run's events.
    void AUConfirmUpdate(const std::string& newFileVersion, const std::string& newProductVersion,
                         std::int64_t patchSize);
    void AUUpdateProgress();
    void AUFinished(TNWAutoUpdaterOutcome outcome);
    void BecomeVisible();
    void WhenRunEnded();

    std::unique_ptr<UpdateRunner> m_runner;
    std::shared_ptr<Bridge> m_bridge;
    // Revoked at the close: what the run posts afterwards finds no window.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QTimer m_starter;
    QTimer m_reaper;
    std::chrono::steady_clock::time_point m_stopDeadline;
    bool m_silent = false;
    bool m_started = false;
    bool m_shown = false;
    bool m_closing = false;
    bool m_finished = false;
    int m_result = kResultCancel;
};

// The main window's answer to the update check's update-found callback: when
// found, opens the dialog silently over parent with the program's auto-updater
// (or runner, when given) and frees it after its finished signal; a result of
// 6 calls requestShutdown. Returns the dialog, nullptr when not found.
TWebUpdateForm* UpdateFound(QWidget* parent, bool found, std::function<void()> requestShutdown,
                            std::unique_ptr<UpdateRunner> runner = nullptr);

} // namespace lumen

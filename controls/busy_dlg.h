#pragma once
// A small always-on-top waiting window for lengthy work on the main thread:
// an optional animation, up to two message lines, an optional progress bar
// and an optional Cancel button, laid out by LayoutBusyForm
// (controls/busy_layout.h). The window stays up at least MinimumTimeMS and can
// be cancelled, after an optional Yes/No question.
//
//   TNWBusyDlg busy(form);
//   busy.SetOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1);
//   busy.AnimatorSettings().CommonAVI = TNWBusyDlg::aviFindComputer;
//   busy.SetMessage1("Checking feed");
//   {
//       BusyScope scope(busy);      // Show now, Hide at the end, also on a throw
//       RunWhilePumping(work);      // let the window's events through meanwhile
//   }
//
// Every common animation choice plays the program's own animation; a
// contained item's bytes (any format QMovie reads) play from memory. Show
// while shown lays the same window out again; Hide is idempotent, also when a
// Cancel arrives during its minimum-time wait. Its texts take translations
// addressed to its object name ("Busy.Message1", "Busy.Caption", ...).
// Main thread only.
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "controls/busy_form.h"
#include "core/gui/qt_babel.h"

class QWidget;

namespace lumen {

class TNWContainedItem;

class TNWBusyDlg : public QObject, public TranslatableComponent {
    Q_OBJECT

public:
    enum TNWBusyDlgOption {
        nwbdoAVI = 0x01,
        nwbdoMessage1 = 0x02,
        nwbdoMessage2 = 0x04,
        nwbdoProgressBar = 0x08,
        nwbdoCancel = 0x10,
        nwbdoConfirmCancel = 0x20,
    };
    Q_DECLARE_FLAGS(TNWBusyDlgOptions, TNWBusyDlgOption)
    enum TNWAnimatorPosition { nwapLeft, nwapTop };
    enum TNWBusyDlgPosition {
        nwbdpScreenCenter,
        nwbdpDesktopCenter,
        nwbdpMainFormCenter,
        nwbdpOwnerFormCenter
    };
    // The classic common animations; each plays the program's own animation here.
    enum TCommonAVI {
        aviNone,
        aviFindFolder,
        aviFindFile,
        aviFindComputer,
        aviCopyFiles,
        aviCopyFile,
        aviRecycleFile,
        aviEmptyRecycle,
        aviDeleteFile,
    };
    struct TNWAnimatorSettings {
        TCommonAVI CommonAVI = aviNone;
        // Kept for the forms that set it; never played.
        QString FileName;
        // Played when CommonAVI is aviNone; must outlive the shown window.
        const TNWContainedItem* ContainedItem = nullptr;
    };

    // owner: the form the dialog belongs to; the window is a tool window of
    // the owner's window (so it works while that window is modal).
    explicit TNWBusyDlg(QWidget* owner = nullptr);
    ~TNWBusyDlg() override;

    // Creates the window (or takes the one shown), lays it out and shows it
    // without making it modal; cancelled turns false, the minimum time starts.
    void Show();
    // Waits out MinimumTimeMS (handling events), then closes and releases the
    // window. Nothing when not shown, or when a Hide is already waiting.
    void Hide();
    // The Cancel button: asks first with nwbdoConfirmCancel (No does nothing),
    // then cancelled, Hide and OnCancelled. Nothing when not shown or already cancelled.
    void Cancel();

    // Message1, Message2, Caption, CancelCaption, ConfirmCancelCaption, ConfirmCancelText.
    bool ApplyTranslatedText(const QString& propertyPath, const QString& text) override;
    std::vector<std::pair<QString, QString>> TranslatedTexts() const override {
        return {{QStringLiteral("Message1"), m_message1},
                {QStringLiteral("Message2"), m_message2},
                {QStringLiteral("Caption"), m_caption},
                {QStringLiteral("CancelCaption"), m_cancelCaption},
                {QStringLiteral("ConfirmCancelCaption"), m_confirmCancelCaption},
                {QStringLiteral("ConfirmCancelText"), m_confirmCancelText}};
    }

    bool Cancelled() const { return m_cancelled; }
    bool Shown() const { return m_shown; }
    // The window while it exists.
    TBusyForm* Form() const { return m_form; }

    TNWBusyDlgOptions Options() const { return m_options; }
    void SetOptions(TNWBusyDlgOptions options) { m_options = options; }
    TNWAnimatorSettings& AnimatorSettings() { return m_animatorSettings; }
    TNWAnimatorPosition AnimatorPosition() const { return m_animatorPosition; }
    void SetAnimatorPosition(TNWAnimatorPosition position) { m_animatorPosition = position; }

    // Written into the shown window at once (the window keeps its size).
    QString Message1() const { return m_message1; }
    void SetMessage1(const QString& text);
    QString Message2() const { return m_message2; }
    void SetMessage2(const QString& text);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    // The application's font unless set.
    QFont Message1Font() const { return m_message1Font; }
    void SetMessage1Font(const QFont& font) { m_message1Font = font; }
    QFont Message2Font() const { return m_message2Font; }
    void SetMessage2Font(const QFont& font) { m_message2Font = font; }

    int ProgressMin() const { return m_progressMin; }
    void SetProgressMin(int value) { m_progressMin = value; }
    // Max and Pos reach the shown bar at once.
    int ProgressMax() const { return m_progressMax; }
    void SetProgressMax(int value);
    int ProgressPos() const { return m_progressPos; }
    void SetProgressPos(int value);

    QString CancelCaption() const { return m_cancelCaption; }
    void SetCancelCaption(const QString& caption) { m_cancelCaption = caption; }
    TNWBusyDlgPosition Position() const { return m_position; }
    void SetPosition(TNWBusyDlgPosition position) { m_position = position; }
    QString ConfirmCancelCaption() const { return m_confirmCancelCaption; }
    void SetConfirmCancelCaption(const QString& caption) { m_confirmCancelCaption = caption; }
    QString ConfirmCancelText() const { return m_confirmCancelText; }
    void SetConfirmCancelText(const QString& text) { m_confirmCancelText = text; }
    // The least time between Show and the window's disappearance.
    int MinimumTimeMS() const { return m_minimumTimeMS; }
    void SetMinimumTimeMS(int ms) { m_minimumTimeMS = ms; }

signals:
    void OnCancelled();

private:
    QWidget* Owner() const;
    void LayOut();
    void Place();
    void WaitMinimumTime();

    TNWBusyDlgOptions m_options{nwbdoAVI | nwbdoMessage1 | nwbdoMessage2 | nwbdoProgressBar | nwbdoCancel |
                                nwbdoConfirmCancel};
    TNWAnimatorSettings m_animatorSettings;
    TNWAnimatorPosition m_animatorPosition = nwapTop;
    QString m_message1;
    QString m_message2;
    QString m_caption;
    QFont m_message1Font;
    QFont m_message2Font;
    int m_progressMin = 0;
    int m_progressMax = 100;
    int m_progressPos = 0;
    QString m_cancelCaption = QStringLiteral("Cancel");
    TNWBusyDlgPosition m_position = nwbdpMainFormCenter;
    QPointer<TBusyForm> m_form;
    QString m_confirmCancelCaption;
    QString m_confirmCancelText;
    bool m_cancelled = false;
    int m_minimumTimeMS = 0;
    bool m_shown = false;
    bool m_hiding = false;
    std::uint32_t m_startTick = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TNWBusyDlg::TNWBusyDlgOptions)

// Shows the dialog for its life and hides it when it ends, also when the
// caller throws.
class BusyScope {
public:
    explicit BusyScope(TNWBusyDlg& busy) : m_busy(&busy) { busy.Show(); }
    ~BusyScope() {
        if (m_busy)
            m_busy->Hide();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<TNWBusyDlg> m_busy;
};

} // namespace lumen

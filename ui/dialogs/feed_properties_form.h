#pragma once
// The one dialog for a subscription's settings, in two modes:
// - new (InitNew): address, title, what to fetch first, interval, only-newer;
//   OK closes at once (the address is probed when the subscription is added);
// - edit (InitEdit): the same without the first-fetch choice; OK probes the
//   address first (the feed probe, on a thread of its own while the window's
//   events run and the Busy window shows) and stays open with a warning when
//   the feed cannot be read.
// While a probe runs, the Busy window's Cancel (also its close button and
// Esc) ends it at once and leaves the dialog as the user left it; the
// dialog's own Cancel, close button and Esc end it too and close the dialog.
// Intervals are day fractions (one hour is 1/24); -1 stands for the default
// interval (the setting DefaultRefreshIntervalHours). They are shown and
// compared as whole hours, rounded.
//
// The main window's actions use the functions at the end of this header.
#include <QDialog>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/gui/qt_babel.h"
#include "core/text_container.h"
#include "engine/rss.h"

class QAbstractButton;
class QLabel;

namespace Ui {
class TFeedPropertiesForm;
}

namespace lumen {

class TNWAutoSizeCheckBox;
class TNWBabelServer;
class TNWBusyDlg;
class TNWCaptionEdit;
class TNWCaptionTntEdit;
class TNWCheckGroupBox;
class TNWSettingsRadioGroup;
class TNWSpinEdit;
class TRSSWatcher;

// What the dialog holds when it closes with OK.
struct FeedPropertiesValues {
    std::string url;
    std::string title;
    bool onlyNewlyPublished = false;
    // UseSpecificIntervalCheck unchecked.
    bool useDefaultInterval = true;
    // RefreshEdit's hours as a day fraction (also when the default is used).
    double interval = 0;
    // New mode: 0 all episodes, 1 the latest, 2 none.
    int downloadChoice = 1;

    // The interval a subscription stores: -1 for the default, else interval.
    double StoredInterval() const { return useDefaultInterval ? -1 : interval; }
};

// The whole hours of a day-fraction interval, rounded.
long long IntervalHours(double interval);

class TFeedPropertiesForm : public QDialog {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    explicit TFeedPropertiesForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TFeedPropertiesForm() override;

    void InitNew(const std::string& url);
    // New mode again after a failed probe: the values as they were typed, and
    // why the address was refused, shown above the buttons.
    void InitRetry(const FeedPropertiesValues& values, ProbeOutcome why);
    void InitEdit(const std::string& url, const std::string& title, bool onlyNewlyPublished, double interval);
    bool NewMode() const { return m_newMode; }

    // New mode again after a Cancel of the probe: what was typed stays, no
    // reason is shown.
    void InitAfterCancel();

    // Probes the address in FeedURL while Busy shows; true when it is a feed
    // with episodes. False at once when the user cancels.
    bool CheckFeed();
    // Runs work while Busy shows with its Cancel; the flag work gets turns
    // true when the user cancels (Busy's Cancel, its close button or Esc, or
    // the dialog's own Cancel or close). Work ends soon after (a transfer
    // given the flag ends within its poll). True when the user cancelled.
    bool WhileChecking(const std::function<void(const std::atomic<bool>& cancel)>& work);

    FeedPropertiesValues Values() const;

    // The controls, by their form names.
    TNWCaptionEdit* FeedURL() const;
    TNWCaptionTntEdit* FeedTitle() const;
    TNWSettingsRadioGroup* DownloadEpisodesRadio() const;
    TNWCheckGroupBox* GroupBox1() const;
    TNWAutoSizeCheckBox* UseSpecificIntervalCheck() const;
    TNWSpinEdit* RefreshEdit() const;
    QAbstractButton* OnlyFreshCheck() const;
    QAbstractButton* OKBtn() const;
    QAbstractButton* CancelBtn() const;
    QAbstractButton* HelpBtn() const;
    QLabel* ProbeErrorLbl() const;
    TNWBusyDlg* Busy() const { return m_busy; }
    // Why a probe refused an address: 0 no answer, 1 not found, 2 not a feed,
    // 3 too slow.
    TNWTextContainer Texts;

    void OKBtnClick();
    void UseSpecificIntervalCheckClick();
    void HelpBtnClick();

public slots:
    // While the feed is being checked: ends the check, then closes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::TFeedPropertiesForm* m_ui;
    TNWBusyDlg* m_busy;
    QtFormTranslator m_babel;
    bool m_newMode = true;
    bool m_checking = false;
    // The user called the running check off; and asked to close the dialog.
    std::atomic<bool> m_checkCancelled{false};
    bool m_closeAfterCheck = false;
};

// ---- What the main window's actions call

// The add-feed dialog (new mode, FeedURL prefilled with url, may be empty),
// run modally through the dialog runner; the values when it ends with OK.
std::optional<FeedPropertiesValues> AskNewFeed(QWidget* parent, const std::string& url);
// The add-feed road: the add dialog (new mode, FeedURL prefilled with url)
// run modally; on OK, subscribe takes its values while the dialog's Busy
// window shows with its Cancel (the flag subscribe gets turns true on that
// Cancel, and the probe ends at once). subscribe answers nullopt when the
// address is settled (subscribed, or a failure it told itself), else why the
// address was refused: the dialog then opens again holding what was typed
// and saying why; after a Cancel it opens again as the user left it.
using NewFeedSubscriber = std::function<std::optional<ProbeOutcome>(const FeedPropertiesValues& values,
                                                                    const std::atomic<bool>& cancel)>;
void RunNewFeedDialog(QWidget* parent, const std::string& url, const NewFeedSubscriber& subscribe);

// The feed-properties dialog (edit mode, set up from the watcher's address,
// title, only-newer flag and interval), run modally; the values when it ends
// with OK. The subscription is not changed here.
std::optional<FeedPropertiesValues> AskFeedProperties(QWidget* parent, const TRSSWatcher& watcher);

// Stores a subscription's edited properties in its Feeds row.
class FeedRowUpdater {
public:
    virtual ~FeedRowUpdater() = default;
    // interval: -1 for the default interval.
    virtual void UpdateFeedRow(int feedID, const std::string& url, double interval, bool onlyNewlyPublished,
                               const std::string& title) = 0;
};
// Over the program's database (Data().UpdateFeed).
class DataFeedRowUpdater : public FeedRowUpdater {
public:
    void UpdateFeedRow(int feedID, const std::string& url, double interval, bool onlyNewlyPublished,
                       const std::string& title) override;
};

// The edit's effects, in this order: the Feeds row (interval -1 when the
// default is used), then the watcher (interval, the default's value for -1;
// only-newer, title and address; LastChecked 0, so the next tick checks it),
// then nodeChanged for the tree's node (title and address; may be empty).
void ApplyFeedProperties(TRSSWatcher& watcher, const FeedPropertiesValues& values, FeedRowUpdater& rows,
                         const std::function<void(const FeedPropertiesValues&)>& nodeChanged);

// The feed-properties action: AskFeedProperties, then on OK
// ApplyFeedProperties. True on OK.
bool EditFeedProperties(QWidget* parent, TRSSWatcher& watcher, FeedRowUpdater& rows,
                        const std::function<void(const FeedPropertiesValues&)>& nodeChanged);

} // namespace lumen

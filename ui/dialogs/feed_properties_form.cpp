// The subscription settings dialog, for a new subscription and for an existing
// one.
#include "ui/dialogs/feed_properties_form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "controls/busy_dlg.h"
#include "controls/check_group_box.h"
#include "controls/settings_radio_group.h"
#include "core/gui/dialog_runner.h"
#include "core/gui/help_key.h"
#include "core/gui/help_viewer.h"
#include "core/message_pump.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/lang.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"
#include "ui_feed_properties_form.h"

namespace lumen {

namespace {

// Gives the language module's translation server, or null without a language module, which leaves
// a form in its built-in texts.
TNWBabelServer* LangServer() {
    return HasLang() ? &Lang().BabelSrv : nullptr;
}

} // namespace

// Turns a day fraction into hours, rounded to the nearest whole hour: 0.04166 days × 24 = 0.99984,
// giving 1. The rounding absorbs the small error of a day fraction read back from the database.
long long IntervalHours(double interval) {
    return std::llround(interval * 24.0);
}

TFeedPropertiesForm::TFeedPropertiesForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent),
      Texts("Texts", {"No server answered at this address. Check the address and your connection.",
                      "Nothing was found at this address. Check the address.",
                      "The document at this address is no podcast feed with episodes.",
                      "The server at this address sends its feed too slowly. Try again later."}),
      m_ui(new Ui::TFeedPropertiesForm), m_busy(new TNWBusyDlg(this)),
      m_babel(this, "TFeedPropertiesForm", server) {
    m_ui->setupUi(this);
    // Texts is registered with the form's translator, so the four probe messages, indexed 0 to 3
    // by InitRetry, are translated with the widgets.
    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_ui->ProbeErrorLbl->hide();
    // Set here: the items are texts, which setupUi fills in last.
    m_ui->DownloadEpisodesRadio->SetItemIndex(1);
    ResolveCheckGroups(this);

    // Cancel ends the probe; a probe never holds the user for its whole time bound.
    m_busy->SetOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoMessage2 |
                       TNWBusyDlg::nwbdoCancel);
    m_busy->AnimatorSettings().CommonAVI = TNWBusyDlg::aviFindComputer;
    m_busy->SetMessage1("Checking feed");
    m_busy->SetMessage2("Please wait...");
    m_busy->SetCaption("Feed properties");
    m_busy->SetMinimumTimeMS(0);
    m_babel.Loaded();
    // After the translation, which may make the choices anew. The address takes what is typed at once; Tab
    // then follows the form: the feed's page, its other page, the buttons, the pages' tabs.
    m_ui->FeedURL->Edit()->setFocus();
    // The tab chain starts with the two edits. Then come the radio group's buttons in index order,
    // taken until Button(i) gives null, so any number of choices joins the chain.
    std::vector<QWidget*> order{m_ui->FeedURL->Edit(), m_ui->FeedTitle->Edit()};
    for (int i = 0; QAbstractButton* choice = m_ui->DownloadEpisodesRadio->Button(i); ++i)
        order.push_back(choice);
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->UseSpecificIntervalCheck, m_ui->RefreshEdit,
                                                      m_ui->OnlyFreshCheck, m_ui->OKBtn, m_ui->CancelBtn,
                                                      m_ui->HelpBtn, m_ui->PageControl1})
        order.push_back(w);
    // Each widget is linked to the one before it, giving order[0] → order[1] → … → PageControl1.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(m_ui->OKBtn, &QPushButton::clicked, this, &TFeedPropertiesForm::OKBtnClick);
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, &TFeedPropertiesForm::reject);
    connect(m_ui->HelpBtn, &QPushButton::clicked, this, &TFeedPropertiesForm::HelpBtnClick);
    BindHelpKey(*this, *m_ui->HelpBtn);
    connect(m_ui->UseSpecificIntervalCheck, &QCheckBox::clicked, this,
            &TFeedPropertiesForm::UseSpecificIntervalCheckClick);
    // Called once here so RefreshEdit's enabled state matches the check box from the start.
    UseSpecificIntervalCheckClick();
}

TFeedPropertiesForm::~TFeedPropertiesForm() {
    delete m_ui;
}

TNWCaptionEdit* TFeedPropertiesForm::FeedURL() const {
    return m_ui->FeedURL;
}
TNWCaptionTntEdit* TFeedPropertiesForm::FeedTitle() const {
    return m_ui->FeedTitle;
}
TNWSettingsRadioGroup* TFeedPropertiesForm::DownloadEpisodesRadio() const {
    return m_ui->DownloadEpisodesRadio;
}
TNWCheckGroupBox* TFeedPropertiesForm::GroupBox1() const {
    return m_ui->GroupBox1;
}
TNWAutoSizeCheckBox* TFeedPropertiesForm::UseSpecificIntervalCheck() const {
    return m_ui->UseSpecificIntervalCheck;
}
TNWSpinEdit* TFeedPropertiesForm::RefreshEdit() const {
    return m_ui->RefreshEdit;
}
QAbstractButton* TFeedPropertiesForm::OnlyFreshCheck() const {
    return m_ui->OnlyFreshCheck;
}
QAbstractButton* TFeedPropertiesForm::OKBtn() const {
    return m_ui->OKBtn;
}
QAbstractButton* TFeedPropertiesForm::CancelBtn() const {
    return m_ui->CancelBtn;
}
QAbstractButton* TFeedPropertiesForm::HelpBtn() const {
    return m_ui->HelpBtn;
}
QLabel* TFeedPropertiesForm::ProbeErrorLbl() const {
    return m_ui->ProbeErrorLbl;
}

void TFeedPropertiesForm::InitNew(const std::string& url) {
    // m_newMode makes OK accept without a probe and picks the new-feed help page.
    m_newMode = true;
    m_ui->FeedURL->setText(QString::fromStdString(url));
    m_ui->DownloadEpisodesRadio->setVisible(true);
}

void TFeedPropertiesForm::InitRetry(const FeedPropertiesValues& values, ProbeOutcome why) {
    InitNew(values.url);
    m_ui->FeedTitle->setText(QString::fromStdString(values.title));
    // InitRetry restores what the user entered before the failed subscription, so the reopened
    // dialog shows the same choices.
    m_ui->DownloadEpisodesRadio->SetItemIndex(values.downloadChoice);
    m_ui->OnlyFreshCheck->setChecked(values.onlyNewlyPublished);
    m_ui->UseSpecificIntervalCheck->setChecked(!values.useDefaultInterval);
    // The interval is held as a day fraction and shown as whole hours.
    m_ui->RefreshEdit->SetValue(static_cast<int>(IntervalHours(values.interval)));
    UseSpecificIntervalCheckClick();
    // Picks the Texts line for the outcome: NoAnswer 0, NotFound 1, TooSlow 3, and any other
    // outcome 2 (no podcast feed).
    int line = 2;
    if (why == ProbeOutcome::NoAnswer)
        line = 0;
    else if (why == ProbeOutcome::NotFound)
        line = 1;
    else if (why == ProbeOutcome::TooSlow)
        line = 3;
    m_ui->ProbeErrorLbl->setText(QString::fromStdString(Texts.GetText(line)));
    m_ui->ProbeErrorLbl->setVisible(true);
    // The dialog goes back to the first page with the address selected, ready for correction.
    m_ui->PageControl1->setCurrentIndex(0);
    m_ui->FeedURL->Edit()->setFocus();
    m_ui->FeedURL->Edit()->selectAll();
}

void TFeedPropertiesForm::InitEdit(const std::string& url, const std::string& title, bool onlyNewlyPublished,
                                   double interval) {
    m_newMode = false;
    m_ui->FeedURL->setText(QString::fromStdString(url));
    m_ui->FeedTitle->setText(QString::fromStdString(title));
    m_ui->OnlyFreshCheck->setChecked(onlyNewlyPublished);
    // Whole hours: a day fraction read back from the database may lie a hair
    // below the hour it was made from.
    const long long defaultHours = IntervalHours(FeedRefreshInterval(-1));
    const long long hours = IntervalHours(interval);
    // -1 means the default interval. A stored value that rounds to the default's hours also counts
    // as default, so with a 24-hour default a stored 0.99999 days (23.99976 hours → 24) leaves the
    // box unchecked.
    const bool specific = interval != -1 && hours != defaultHours;
    m_ui->UseSpecificIntervalCheck->setChecked(specific);
    m_ui->RefreshEdit->SetValue(static_cast<int>(specific ? hours : defaultHours));
    UseSpecificIntervalCheckClick();
    // The download choice applies only to new subscriptions, so it is hidden when editing.
    m_ui->DownloadEpisodesRadio->setVisible(false);
}

void TFeedPropertiesForm::InitAfterCancel() {
    // Clears any error from an earlier failed attempt.
    m_ui->ProbeErrorLbl->hide();
    m_ui->FeedURL->Edit()->setFocus();
}

// Both flags are reset, and m_checking stays true until the destructor of checkingEnds resets it,
// even if work throws. Busy's Cancel sets m_checkCancelled, which work receives as its cancel
// flag, and the connection is dropped on every way out.
bool TFeedPropertiesForm::WhileChecking(const std::function<void(const std::atomic<bool>& cancel)>& work) {
    m_checkCancelled = false;
    m_closeAfterCheck = false;
    m_checking = true;
    struct CheckingEnds {
        bool& checking;
        ~CheckingEnds() { checking = false; }
    } checkingEnds{m_checking};
    struct Connected {
        QMetaObject::Connection connection;
        ~Connected() { QObject::disconnect(connection); }
    } cancelled{connect(m_busy, &TNWBusyDlg::OnCancelled, this, [this] { m_checkCancelled = true; })};
    {
        BusyScope busy(*m_busy);
        QCoreApplication::processEvents(); // the busy window paints before the work
        work(m_checkCancelled);
    }
    // True after Busy's Cancel and also after a dialog Cancel or close during the check, since
    // reject sets the same flag.
    return m_checkCancelled;
}

bool TFeedPropertiesForm::CheckFeed() {
    const std::string url = m_ui->FeedURL->text().toStdString();
    bool ok = false;
    // The user's cancel flag is handed to RunWhilePumping, which gives the probe its own stop
    // flag.
    const bool cancelled = WhileChecking([&](const std::atomic<bool>& cancel) {
        // The one feed probe; a shutdown requested meanwhile, or the user's
        // Cancel, ends its transfer.
        RunWhilePumping(
            [&](const std::atomic<bool>& stop) {
                std::string title;
                try {
                    // Any exception from the probe counts as a failed probe, so the user gets the
                    // error message.
                    ok = ProbeFeedOutcome(url, title, nullptr, &stop) == ProbeOutcome::Feed;
                } catch (...) {
                    ok = false;
                }
            },
            &cancel);
    });
    // A probe that succeeded but was cancelled still counts as failed.
    return ok && !cancelled;
}

void TFeedPropertiesForm::OKBtnClick() {
    // OK may be clicked again while events are pumped during a probe; this guard keeps a second
    // check from starting.
    if (m_checking)
        return;
    // A new subscription is accepted unprobed; RunNewFeedDialog checks it through subscribe after
    // the dialog closes.
    if (m_newMode) {
        accept();
        return;
    }
    if (CheckFeed()) {
        accept();
        return;
    }
    // Cancel or close during the probe was deferred by reject, and the dialog closes only now,
    // after the probe's stack has unwound.
    if (m_closeAfterCheck) {
        // The dialog's Cancel or close came during the check.
        m_closeAfterCheck = false;
        QDialog::reject();
        return;
    }
    if (m_checkCancelled)
        return; // the user called the check off: the dialog stays as it was
    // The warning is shown only when the probe failed on its own, not when it was cancelled or the
    // dialog was closed.
    GetUserPrompt().MessageBox(DataText(DataTextId::UnableToRetrievePodcast), DataText(DataTextId::Error),
                               MB_OK | MB_ICONWARNING);
}

void TFeedPropertiesForm::UseSpecificIntervalCheckClick() {
    m_ui->RefreshEdit->setEnabled(m_ui->UseSpecificIntervalCheck->isChecked());
}

void TFeedPropertiesForm::HelpBtnClick() {
    ShowHelpTopic(m_newMode ? "HTML\\Forms\\newfeed.html" : "HTML\\Forms\\feedproperties.html");
}

void TFeedPropertiesForm::reject() {
    if (!m_checking) {
        QDialog::reject();
        return;
    }
    // The check ends first (its caller is waiting further up this thread's
    // stack); the dialog closes when it has.
    m_closeAfterCheck = true;
    // Setting the cancel flag ends the probe that the waiting caller is running.
    m_checkCancelled = true;
}

void TFeedPropertiesForm::closeEvent(QCloseEvent* event) {
    if (m_checking) {
        // Ignoring the event keeps the window open while the check runs; reject marks the close to
        // happen once it ends.
        event->ignore();
        reject();
    } else {
        QDialog::closeEvent(event);
    }
}

FeedPropertiesValues TFeedPropertiesForm::Values() const {
    FeedPropertiesValues v;
    v.url = m_ui->FeedURL->text().toStdString();
    v.title = m_ui->FeedTitle->text().toStdString();
    v.onlyNewlyPublished = m_ui->OnlyFreshCheck->isChecked();
    v.useDefaultInterval = !m_ui->UseSpecificIntervalCheck->isChecked();
    // The hours are always converted back to a day fraction, even when useDefaultInterval is set.
    v.interval = HoursToDateTime(m_ui->RefreshEdit->Value());
    v.downloadChoice = m_ui->DownloadEpisodesRadio->ItemIndex();
    return v;
}

// ---- the actions' side

std::optional<FeedPropertiesValues> AskNewFeed(QWidget* parent, const std::string& url) {
    TFeedPropertiesForm form(LangServer(), parent);
    form.InitNew(url);
    if (GetDialogRunner().RunModal(form) != QDialog::Accepted)
        return std::nullopt;
    return form.Values();
}

void RunNewFeedDialog(QWidget* parent, const std::string& url, const NewFeedSubscriber& subscribe) {
    TFeedPropertiesForm form(LangServer(), parent);
    form.InitNew(url);
    // The same form is shown again after each refused subscription. The loop ends when subscribe
    // gives no outcome (success) or the user dismisses the dialog.
    while (GetDialogRunner().RunModal(form) == QDialog::Accepted) {
        const FeedPropertiesValues values = form.Values();
        std::optional<ProbeOutcome> refused;
        // The dialog is closed meanwhile: its Busy window shows over the main window.
        const bool cancelled =
            form.WhileChecking([&](const std::atomic<bool>& cancel) { refused = subscribe(values, cancel); });
        // An empty optional from subscribe means the subscription went through.
        if (!refused)
            return;
        // After a cancel the entered values stay as they are; otherwise the dialog reopens with
        // the outcome's error text.
        if (cancelled)
            form.InitAfterCancel();
        else
            form.InitRetry(values, *refused);
    }
}

void DataFeedRowUpdater::UpdateFeedRow(int feedID, const std::string& url, double interval,
                                       bool onlyNewlyPublished, const std::string& title) {
    Data().UpdateFeed(feedID, url, interval, onlyNewlyPublished, title);
}

void ApplyFeedProperties(TRSSWatcher& watcher, const FeedPropertiesValues& values, FeedRowUpdater& rows,
                         const std::function<void(const FeedPropertiesValues&)>& nodeChanged) {
    // The row gets the stored interval as it is. The watcher gets FeedRefreshInterval of it, the
    // same mapping InitEdit uses to find the default from -1.
    const double stored = values.StoredInterval();
    rows.UpdateFeedRow(watcher.FeedID, values.url, stored, values.onlyNewlyPublished, values.title);
    watcher.RefreshInterval = FeedRefreshInterval(stored);
    watcher.OnlyNewlyPublished = values.onlyNewlyPublished;
    watcher.SetTitle(values.title);
    watcher.SetURL(values.url);
    // LastChecked is reset to 0 after the address and interval change.
    watcher.LastChecked = 0;
    // nodeChanged is optional; an empty function is skipped.
    if (nodeChanged)
        nodeChanged(values);
}

std::optional<FeedPropertiesValues> AskFeedProperties(QWidget* parent, const TRSSWatcher& watcher) {
    TFeedPropertiesForm form(LangServer(), parent);
    form.InitEdit(watcher.GetURL(), watcher.GetTitle(), watcher.OnlyNewlyPublished, watcher.RefreshInterval);
    if (GetDialogRunner().RunModal(form) != QDialog::Accepted)
        return std::nullopt;
    return form.Values();
}

bool EditFeedProperties(QWidget* parent, TRSSWatcher& watcher, FeedRowUpdater& rows,
                        const std::function<void(const FeedPropertiesValues&)>& nodeChanged) {
    const auto values = AskFeedProperties(parent, watcher);
    // A dismissed dialog returns false and leaves the watcher and its row unchanged.
    if (!values)
        return false;
    ApplyFeedProperties(watcher, *values, rows, nodeChanged);
    return true;
}

} // namespace lumen

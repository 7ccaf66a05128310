// The update dialog: the panels of one auto-updater run, the user's answer and
// the download's progress.
#include "ui/update/web_update_form.h"

#include "ui_web_update_form.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/log_sink.h"
#include "core/main_thread.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

// The checking, found, none and downloading panels, in their numbers' order.
constexpr int kPanelChecking = 0;
constexpr int kPanelFound = 1;
constexpr int kPanelNone = 2;
constexpr int kPanelDownloading = 3;
// How often WhenRunEnded polls after done() until the run's thread reports it has ended or
// kStopBound has passed.
constexpr std::chrono::milliseconds kReaperInterval{20};

// Our banner: the product name on a blue band with a circular arrow.
QPixmap BannerPicture(const QSize& size, const QFont& base) {
    // The picture is drawn for the size it is given. For a 400 px wide banner, the ring spans x
    // 318 to 378, and the title box spans x 18 to 308, so the text stays clear of the ring.
    QPixmap picture(size);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, size.width(), size.height());
    band.setColorAt(0, QColor(18, 52, 110));
    band.setColorAt(1, QColor(46, 120, 190));
    p.fillRect(picture.rect(), band);

    const QRectF ring(size.width() - 82, 18, 60, 60);
    p.setPen(QPen(QColor(255, 255, 255, 220), 7, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree. The arc starts at 100° and runs 290°
    // counterclockwise to 30°, which leaves the gap at the upper right that the arrowhead at the
    // ring's top points into.
    p.drawArc(ring, 100 * 16, 290 * 16);
    QPolygonF head;
    const QPointF tip(ring.center().x() - 4, ring.top());
    head << tip + QPointF(-2, -9) << tip + QPointF(12, 0) << tip + QPointF(-2, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawPolygon(head);

    QFont title = base;
    title.setPointSize(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(18, 14, size.width() - 110, 44), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(GetProductName()));
    QFont sub = base;
    sub.setPointSize(10);
    p.setFont(sub);
    p.setPen(QColor(220, 232, 248));
    p.drawText(QRectF(20, 56, size.width() - 110, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Update"));
    return picture;
}

// Without autoFillBackground the Window colour set here is not painted, and the panel keeps the
// dialog's background.
void MakeWhite(QWidget* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

} // namespace

// What the run's thread and the window share. The run holds it through its
// events, so it outlives the window when the run does.
struct TWebUpdateForm::Bridge {
    // A weak copy of the form's m_alive. Post checks it on the main thread when a call runs, so
    // after done() or the destructor resets m_alive, queued calls are dropped and form is never
    // touched.
    std::weak_ptr<int> alive;
    TWebUpdateForm* form = nullptr;

    // Guards answered, accepted and closed. cv wakes a Confirm waiting on them.
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    bool accepted = false;
    bool closed = false;

    // Written by the run's thread and read by AUUpdateProgress on the main thread.
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    // Keeps at most one progress call queued. AUUpdateProgress clears it.
    std::atomic<bool> progressQueued{false};
    std::chrono::steady_clock::time_point lastProgress{}; // the run's thread only
    std::atomic<bool> shutdownRequested{false};

    // Runs fn on the main thread while the window is open. False without a
    // dispatcher.
    bool Post(std::function<void(TWebUpdateForm&)> fn) {
        // A false return makes Confirm answer no and lets Progress queue again.
        MainThread* mt = GetMainThread();
        if (!mt)
            return false;
        // The main-thread call runs fn only if alive still locks at that moment, not when it was
        // posted.
        mt->Post([alive = alive, form = form, fn = std::move(fn)] {
            if (alive.lock())
                fn(*form);
        });
        return true;
    }
    // Only the first answer counts. The notify still wakes any waiter.
    void Answer(bool accept) {
        std::lock_guard lock(mutex);
        if (!answered) {
            answered = true;
            accepted = accept;
        }
        cv.notify_all();
    }
    // closed is never cleared, so every later Confirm returns false at once.
    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        cv.notify_all();
    }
    // The run's thread: asks the window and waits for the answer; a close is a no.
    bool Confirm(const std::string& newFile, const std::string& newProduct, std::int64_t size) {
        {
            std::lock_guard lock(mutex);
            if (closed)
                return false;
            answered = false;
        }
        // The patch size becomes the bar's total, and the count starts again from zero.
        total = size;
        done = 0;
        if (!Post([newFile, newProduct, size](TWebUpdateForm& f) {
                f.AUConfirmUpdate(newFile, newProduct, size);
            }))
            return false;
        std::unique_lock lock(mutex);
        // The predicate covers a Close or an Answer that came before the wait, as well as spurious
        // wakeups.
        cv.wait(lock, [this] { return answered || closed; });
        return answered && accepted;
    }
    // The run's thread: the latest count reaches the window at most every
    // kProgressInterval, the final one always.
    void Progress(std::int64_t value) {
        // The count is stored before the throttle so that a call already queued shows the latest
        // value.
        done = value;
        const auto now = std::chrono::steady_clock::now();
        // While total is 0, every value counts as final and none is throttled. With a total of
        // 1,000,000 and calls every 30 ms, roughly every fourth call posts, plus the one that
        // reaches 1,000,000.
        const bool final = value >= total.load();
        if (!final && now - lastProgress < kProgressInterval)
            return;
        // exchange returns the previous flag. If a call was already queued, this one is skipped.
        if (progressQueued.exchange(true))
            return; // the queued update reads the latest count
        lastProgress = now;
        if (!Post([](TWebUpdateForm& f) { f.AUUpdateProgress(); }))
            progressQueued = false;
    }
};

TWebUpdateForm::TWebUpdateForm(std::unique_ptr<UpdateRunner> runner, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TWebUpdateForm>()), m_runner(std::move(runner)),
      m_bridge(std::make_shared<Bridge>()) {
    // Set before anything can post, so the bridge never holds a dangling form pointer unchecked.
    m_bridge->alive = m_alive;
    m_bridge->form = this;
    ui->setupUi(this);
    // A dialog border without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    // Start arms this single-shot timer. StarterTimer then starts the run 100 ms later.
    m_starter.setSingleShot(true);
    m_starter.setInterval(100);
    connect(&m_starter, &QTimer::timeout, this, [this] { StarterTimer(); });
    // Repeating. done() starts it only if the run has not ended at once.
    m_reaper.setInterval(kReaperInterval);
    connect(&m_reaper, &QTimer::timeout, this, [this] { WhenRunEnded(); });

    connect(ui->UpdJaBtn, &QPushButton::clicked, this, [this] { UpdJaBtnClick(); });
    connect(ui->UpdNejBtn, &QPushButton::clicked, this, [this] { UpdNejBtnClick(); });
    connect(ui->AvbrytKollBtn, &QPushButton::clicked, this, [this] { AvbrytKollBtnClick(); });
    // Both cancel buttons share one handler.
    connect(ui->AvbrytDLBtn, &QPushButton::clicked, this, [this] { AvbrytKollBtnClick(); });
    connect(ui->StengBtn, &QPushButton::clicked, this, [this] { StengBtnClick(); });
    FormCreate();
}

// Resetting alive and closing the bridge wakes a waiting Confirm with a no. A run that has not
// been reaped gets a bounded Stop.
TWebUpdateForm::~TWebUpdateForm() {
    m_alive.reset();
    m_bridge->Close();
    if (m_started && !m_finished)
        m_runner->Stop(kStopBound);
}

void TWebUpdateForm::FormCreate() {
    // The panels' texts decide the width; the banner is drawn to fit it.
    layout()->activate();
    ui->Image1->setPixmap(BannerPicture(QSize(width(), ui->Image1->minimumHeight()), font()));
    for (int i = 0; i < ui->PanelStack->count(); ++i)
        MakeWhite(ui->PanelStack->widget(i));
    ui->DinVerLabel->setText(QString::fromStdString(GetProductVersion() + " (" + GetFileVersion() + ")"));
    // Per mille, matching the values that AUUpdateProgress computes.
    ui->DLProgress->setRange(0, 1000);
    SetPanel(kPanelChecking);
}

void TWebUpdateForm::Start(bool silent) {
    // Repeated calls while pending, running or closing are ignored.
    if (m_starter.isActive() || m_started || m_closing)
        return;
    m_silent = silent;
    SetPanel(kPanelChecking);
    if (!silent)
        BecomeVisible();
    m_starter.start();
}

void TWebUpdateForm::SetPanel(int number) {
    ui->PanelStack->setCurrentIndex(number);
    // A dialog has one default button (Enter): the found panel's Update, the
    // no-update panel's Close, the download's Cancel; none while checking.
    QPushButton* focus = nullptr;
    QPushButton* byDefault = nullptr;
    // The panel constants are PanelStack indices. Any number other than 0 to 2 takes the
    // downloading panel's buttons.
    switch (number) {
    case kPanelChecking:
        focus = ui->AvbrytKollBtn;
        break;
    case kPanelFound:
        focus = byDefault = ui->UpdJaBtn;
        break;
    case kPanelNone:
        focus = byDefault = ui->StengBtn;
        break;
    default:
        focus = byDefault = ui->AvbrytDLBtn;
        break;
    }
    // Clearing every other button leaves Enter with at most one target, and with none while
    // checking.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setDefault(button == byDefault);
    focus->setFocus();
}

int TWebUpdateForm::Panel() const {
    return ui->PanelStack->currentIndex();
}

void TWebUpdateForm::StarterTimer() {
    // done() also stops this timer, but the checks guard a close or start that happened first.
    m_starter.stop();
    if (m_closing || m_started)
        return;
    if (!GetMainThread()) {
        // Nothing could reach the window: the run would wait for an answer forever.
        LogValues({"Update: no main-thread dispatcher, the update dialog does not run"});
        done(kResultCancel);
        return;
    }
    // Every event holds the bridge, not the form, so the run can outlive the window.
    std::shared_ptr<Bridge> b = m_bridge;
    UpdateRunEvents events;
    events.OnInitProgress = [b](std::int64_t total) {
        // A total of zero or less keeps the previous one.
        if (total > 0)
            b->total = total;
    };
    events.OnUpdateProgress = [b](std::int64_t done) { b->Progress(done); };
    events.OnConfirmUpdate = [b](const std::string& newFile, const std::string& newProduct,
                                 std::int64_t size) { return b->Confirm(newFile, newProduct, size); };
    events.OnFinished = [b](TNWAutoUpdaterOutcome outcome, bool) {
        // Dropped by Post when the window has already closed.
        b->Post([outcome](TWebUpdateForm& f) { f.AUFinished(outcome); });
    };
    // Noted even after the close: a swapper that started waits for the program to end.
    events.OnRequestShutdown = [b] { b->shutdownRequested = true; };
    // False when the runner refuses. done() then treats the run as ended at once.
    m_started = m_runner->Start(std::move(events));
}

void TWebUpdateForm::BecomeVisible() {
    // Shown once; each call raises and activates it again.
    if (!m_shown) {
        m_shown = true;
        show();
    }
    raise();
    activateWindow();
}

void TWebUpdateForm::AUConfirmUpdate(const std::string& newFileVersion, const std::string& newProductVersion,
                                     std::int64_t) {
    ui->NyVerLabel->setText(QString::fromStdString(newProductVersion + "(" + newFileVersion + ")"));
    ui->DLProgress->setValue(0);
    BecomeVisible();
    SetPanel(kPanelFound);
}

void TWebUpdateForm::UpdJaBtnClick() {
    if (m_closing)
        return;
    // The bar is zeroed and the panel switched before the waiting Confirm is released with a yes.
    ui->DLProgress->setValue(0);
    SetPanel(kPanelDownloading);
    m_bridge->Answer(true);
}

void TWebUpdateForm::UpdNejBtnClick() {
    if (m_closing)
        return;
    // The no wakes the run before the window closes.
    m_bridge->Answer(false);
    done(kResultCancel);
}

void TWebUpdateForm::AvbrytKollBtnClick() {
    if (m_closing)
        return;
    // done() cancels again, since its result is not kResultYes.
    m_runner->Cancel();
    done(kResultCancel);
}

void TWebUpdateForm::StengBtnClick() {
    // The runner is still cancelled by done(), since 7 is not kResultYes.
    done(kResultNo);
}

void TWebUpdateForm::AUUpdateProgress() {
    // Cleared first, so that a count arriving during this call can queue another one.
    m_bridge->progressQueued = false;
    const std::int64_t total = m_bridge->total.load();
    const std::int64_t done = m_bridge->done.load();
    int perMille = 0;
    // long double keeps done × 1000 from overflowing. For example, 250,000 of 1,000,000 gives 250.
    if (total > 0 && done > 0)
        perMille =
            done >= total
                ? 1000
                : static_cast<int>(static_cast<long double>(done) * 1000 / static_cast<long double>(total));
    ui->DLProgress->setValue(perMille);
}

void TWebUpdateForm::AUFinished(TNWAutoUpdaterOutcome outcome) {
    // A completed run closes with 6. A silent run never shown closes with 7. No patch shows the
    // no-update panel. Any other outcome leaves the panel as it is.
    if (outcome == nwauoCompleted)
        done(kResultYes);
    else if (m_silent && !m_shown)
        done(kResultNo); // nothing was offered: close unseen
    else if (outcome == nwauoNoPatchAvailable)
        SetPanel(kPanelNone);
    // A failure leaves the panel; its Cancel button closes the dialog.
}

void TWebUpdateForm::reject() {
    if (m_closing)
        return;
    // Maps Esc or a window-manager close to the current panel's own button.
    switch (Panel()) {
    case kPanelFound:
        UpdNejBtnClick();
        break;
    case kPanelNone:
        StengBtnClick();
        break;
    default:
        AvbrytKollBtnClick();
        break;
    }
}

void TWebUpdateForm::done(int result) {
    if (m_closing)
        return;
    // The guard makes the close happen once. Resetting alive drops pending posts, and closing the
    // bridge wakes a waiting Confirm. finished is deferred to WhenRunEnded.
    m_closing = true;
    m_result = result;
    m_alive.reset();
    m_starter.stop();
    m_bridge->Close();
    if (result != kResultYes)
        m_runner->Cancel();
    hide();
    // From here the run has kStopBound to end before it is left to end on its own.
    m_stopDeadline = std::chrono::steady_clock::now() + kStopBound;
    WhenRunEnded();
    if (!m_finished)
        m_reaper.start();
}

void TWebUpdateForm::WhenRunEnded() {
    if (m_finished)
        return;
    // Polled by the reaper. If the close comes at t and the run ends at t+300 ms, this sees it
    // then and Stop joins the thread. If it never ends, at t+2000 ms Stop(0) leaves it running.
    const bool ended = !m_started || m_runner->Done();
    if (!ended && std::chrono::steady_clock::now() < m_stopDeadline) {
        // A cancel that fell between two phases reaches the next.
        if (m_result != kResultYes)
            m_runner->Cancel();
        return;
    }
    m_reaper.stop();
    if (m_started)
        m_runner->Stop(ended ? kStopBound : std::chrono::milliseconds(0));
    // A requested shutdown turns any result into 6, even after a cancel.
    if (m_bridge->shutdownRequested)
        m_result = kResultYes;
    m_finished = true;
    // Calls the base class, since this class's own done() would return because m_closing is set.
    QDialog::done(m_result);
}

TWebUpdateForm* UpdateFound(QWidget* parent, bool found, std::function<void()> requestShutdown,
                            std::unique_ptr<UpdateRunner> runner) {
    if (!found)
        return nullptr;
    // Without a given runner, the program's auto-updater is set up from the settings.
    if (!runner)
        runner = std::make_unique<AutoUpdaterRunner>(SettingsDM());
    auto* form = new TWebUpdateForm(std::move(runner), parent);
    QObject::connect(form, &QDialog::finished, form,
                     [form, requestShutdown = std::move(requestShutdown)](int result) {
                         // finished comes only after the run has been reaped, so the form is freed
                         // through deleteLater from then on.
                         form->deleteLater();
                         if (result == TWebUpdateForm::kResultYes && requestShutdown)
                             requestShutdown();
                     });
    form->Start(true);
    return form;
}

} // namespace lumen

/*
 * Shows a busy window for an owner widget and takes it down again. Show makes the TBusyForm once,
 * under the window ParentWindowFor picks, sizes its parts from the options through LayoutBusyForm,
 * moves it with PlaceBusyWindow and notes the start tick. Hide first waits out the minimum showing
 * time in a nested event loop, then lets the form go with deleteLater; Cancel can ask for a
 * confirmation, then hides and emits OnCancelled. The setters store their values and touch the
 * form only while it is shown. The m_shown, m_hiding and m_cancelled flags keep the nested loops
 * from running Hide or Cancel twice.
 */
#include "controls/busy_dlg.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "controls/busy_form.h"
#include "controls/busy_layout.h"
#include "core/clock.h"
#include "core/nw_container.h"
#include "core/user_prompt.h"

// Resources of a static library are registered by hand.
static void InitBusyResources() {
    // Kept outside the lumen namespace, since the macro declares the resource's initializer in the
    // scope where it is used.
    Q_INIT_RESOURCE(busy_animation);
}

namespace lumen {

namespace {

constexpr const char* kOwnAnimation = ":/lumen/busy.gif";
// The form's design sizes; the button grows to fit a longer caption.
constexpr QSize kProgressBarSize(201, 16);
// LayOut widens this to the button's size hint, so a hint of 80x26 gives 80x26, while a hint of
// 50x20 keeps 60x22.
constexpr QSize kCancelSize(60, 22);

// The first visible QMainWindow among the top-level widgets, or null when none is shown.
QWidget* ShownMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

// The window the busy window belongs to: its owner's window, or while that is
// hidden (a dialog that closed with OK and waits for the work the OK began)
// the nearest shown window above it, else the shown main window.
QWidget* ParentWindowFor(QWidget* owner) {
    if (!owner)
        return ShownMainWindow();
    // Each step goes from a window to the window of its parent widget, so the loop stops at the
    // first one that is visible.
    for (QWidget* w = owner->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w->isVisible())
            return w;
    // When no main window is shown, the owner's own window is used even though it is hidden.
    QWidget* main = ShownMainWindow();
    return main ? main : owner->window();
}

bool IsWayland() {
    // A prefix test, so platform names such as "wayland-egl" count as well.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The client width a window needs to show its caption whole in a title bar
// with an icon and its buttons; the title is drawn by the window manager, in a
// bold face about the application's size.
int TitleRoom(const QString& caption) {
    if (caption.isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The icon and up to four buttons, each about as wide as the bar is high.
    return metrics.horizontalAdvance(caption) + 5 * (metrics.height() + 8);
}

// The label is given its font and text before adjustSize, so the size returned for the layout fits
// the new text.
QSize AutoSize(QLabel* label, const QFont& font, const QString& text) {
    label->setFont(font);
    label->setText(text);
    label->adjustSize();
    return label->size();
}

} // namespace

TNWBusyDlg::TNWBusyDlg(QWidget* owner) : QObject(owner) {
    InitBusyResources();
    setObjectName("Busy");
}

// The form's parent is a window and not this object, so it is deleted here if it still exists.
TNWBusyDlg::~TNWBusyDlg() {
    if (m_form)
        delete m_form.data();
}

QWidget* TNWBusyDlg::Owner() const {
    return qobject_cast<QWidget*>(parent());
}

void TNWBusyDlg::Show() {
    if (!m_form) {
        // The Cancel button is connected only once, when the form is made; a later Show reuses the
        // same form.
        m_form = new TBusyForm(ParentWindowFor(Owner()));
        connect(m_form->CancelBtn(), &QPushButton::clicked, this, &TNWBusyDlg::Cancel);
    }
    m_form->setWindowTitle(m_caption);
    // LayOut runs before Place, because placing reads the fixed size that LayOut sets.
    LayOut();
    Place();
    m_form->show();
    m_form->raise();
    // Each Show starts with no cancel and a new start tick for WaitMinimumTime.
    m_cancelled = false;
    m_startTick = AppClock().TickCount();
    m_shown = true;
}

void TNWBusyDlg::LayOut() {
    TBusyForm& form = *m_form;
    BusyLayoutInput in;

    in.animation = m_options.testFlag(nwbdoAVI);
    in.animatorPosition =
        m_animatorPosition == nwapLeft ? BusyAnimatorPosition::Left : BusyAnimatorPosition::Top;
    // The previous animation is cleared first, so a layout without animation shows none.
    form.SetAnimation(nullptr);
    if (in.animation) {
        QMovie* movie = nullptr;
        // The built-in animation is used when a common one is chosen, otherwise the contained
        // item's bytes; with neither, the movie stays null.
        if (m_animatorSettings.CommonAVI != aviNone) {
            movie = new QMovie(kOwnAnimation);
        } else if (m_animatorSettings.ContainedItem) {
            // Played from memory: no temporary file.
            const std::string bytes = m_animatorSettings.ContainedItem->FileBytes();
            auto* buffer = new QBuffer;
            buffer->setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
            buffer->open(QIODevice::ReadOnly);
            movie = new QMovie(buffer);
            // Parenting the buffer to the movie means the buffer lasts exactly as long as the
            // movie that reads from it.
            buffer->setParent(movie);
        }
        QSize size(0, 0);
        // A movie that is missing, invalid or cannot show its first frame leaves the animator at
        // 0x0.
        if (movie && movie->isValid() && movie->jumpToFrame(0))
            size = movie->frameRect().size();
        form.SetAnimation(movie);
        form.Animator()->resize(size);
        in.animationSize = size;
    }
    form.Animator()->setVisible(in.animation);

    in.message1 = m_options.testFlag(nwbdoMessage1);
    if (in.message1)
        in.message1Size = AutoSize(form.Message1Label(), m_message1Font, m_message1);
    in.message2 = m_options.testFlag(nwbdoMessage2);
    if (in.message2)
        in.message2Size = AutoSize(form.Message2Label(), m_message2Font, m_message2);

    in.progressBar = m_options.testFlag(nwbdoProgressBar);
    if (in.progressBar) {
        form.ProgressBar()->setMaximum(m_progressMax);
        form.ProgressBar()->setMinimum(m_progressMin);
        form.ProgressBar()->setValue(m_progressPos);
        in.progressBarSize = kProgressBarSize;
    }

    in.cancel = m_options.testFlag(nwbdoCancel);
    form.SetCloseButton(in.cancel);
    if (in.cancel) {
        form.CancelBtn()->setText(m_cancelCaption);
        in.cancelSize = kCancelSize.expandedTo(form.CancelBtn()->sizeHint());
    }

    // The form is made at least wide enough for its caption to fit in the title bar.
    in.minimumWidth = TitleRoom(m_caption);
    const BusyLayout layout = LayoutBusyForm(in);
    // Only visible items are given new geometry; hidden ones keep their old rectangle.
    const auto apply = [](QWidget* w, const BusyLayoutItem& item) {
        if (item.visible)
            w->setGeometry(item.rect);
        w->setVisible(item.visible);
    };
    apply(form.Animator(), layout.animator);
    apply(form.Message1Label(), layout.message1);
    apply(form.Message2Label(), layout.message2);
    apply(form.ProgressBar(), layout.progressBar);
    apply(form.CancelBtn(), layout.cancel);
    // A fixed size stops the user from resizing the form, and Place centres it by this size.
    form.setFixedSize(layout.client);
}

void TNWBusyDlg::Place() {
    TBusyForm& form = *m_form;
    const auto shownWindowRect = [](QWidget* w) {
        return w && w->isVisible() ? w->frameGeometry() : QRect();
    };
    QWidget* owner = Owner();
    // The screen of the parent window is used, otherwise the primary screen; with no screen at
    // all, both areas stay empty.
    QScreen* screen = form.parentWidget() ? form.parentWidget()->screen() : QGuiApplication::primaryScreen();
    BusyPlacementAreas areas;
    if (screen) {
        areas.screen = screen->availableGeometry();
        areas.desktop = screen->availableVirtualGeometry();
    }
    areas.mainForm = shownWindowRect(ShownMainWindow());
    areas.ownerForm = shownWindowRect(owner ? owner->window() : nullptr);
    // Any position not listed here falls back to centring on the main form.
    const BusyPlacement placement = m_position == nwbdpScreenCenter      ? BusyPlacement::ScreenCenter
                                    : m_position == nwbdpDesktopCenter   ? BusyPlacement::DesktopCenter
                                    : m_position == nwbdpOwnerFormCenter ? BusyPlacement::OwnerFormCenter
                                                                         : BusyPlacement::MainFormCenter;
    form.move(PlaceBusyWindow(placement, areas, form.size(), IsWayland()));
}

// For example, with a 500 ms minimum and 200 ms already shown, the loop checks every 10 ms and
// quits about 300 ms later.
void TNWBusyDlg::WaitMinimumTime() {
    const auto elapsed = [this] { return AppClock().TickCount() - m_startTick; };
    const auto minimum = static_cast<std::uint32_t>(m_minimumTimeMS);
    if (elapsed() >= minimum)
        return;
    // The window's Cancel, other timers and windows keep working meanwhile.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (elapsed() >= minimum)
            loop.quit();
    });
    poll.start();
    loop.exec();
}

void TNWBusyDlg::Hide() {
    // A Cancel during the wait below comes here again: the outer call closes.
    if (m_hiding || (!m_shown && !m_form))
        return;
    m_hiding = true;
    // The nested loop can delete this object, so it is checked again before anything else is
    // touched.
    QPointer<TNWBusyDlg> alive(this);
    if (m_minimumTimeMS > 0 && m_shown)
        WaitMinimumTime();
    if (!alive)
        return;
    if (TBusyForm* form = m_form) {
        // m_form is cleared before hiding, so a call that re-enters Hide finds no form left.
        m_form = nullptr;
        form->AllowClose();
        form->hide();
        // Hide may run inside the window's own button click.
        form->deleteLater();
    }
    m_shown = false;
    m_hiding = false;
}

void TNWBusyDlg::Cancel() {
    // Ignored once the window is hidden or already cancelled, so a second click does nothing.
    if (!m_shown || m_cancelled)
        return;
    QPointer<TNWBusyDlg> alive(this);
    if (m_options.testFlag(nwbdoConfirmCancel)) {
        const int answer = GetUserPrompt().MessageBox(m_confirmCancelText.toStdString(),
                                                      m_confirmCancelCaption.toStdString(),
                                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        // The prompt runs its own loop, during which this object may be deleted or the window
        // hidden or cancelled, so each of these is checked again; the default answer is No.
        if (!alive || answer != IDYES || !m_shown || m_cancelled)
            return;
    }
    // Set before Hide, so a click during Hide's wait is ignored.
    m_cancelled = true;
    Hide();
    // Hide's wait may have deleted this object, so the signal is emitted only if it still exists.
    if (alive)
        emit OnCancelled();
}

// Property names are matched without regard to case; an unknown name returns false and changes
// nothing.
bool TNWBusyDlg::ApplyTranslatedText(const QString& propertyPath, const QString& text) {
    const auto is = [&](const char* name) {
        return propertyPath.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Message1"))
        SetMessage1(text);
    else if (is("Message2"))
        SetMessage2(text);
    else if (is("Caption"))
        SetCaption(text);
    else if (is("CancelCaption"))
        SetCancelCaption(text);
    else if (is("ConfirmCancelCaption"))
        SetConfirmCancelCaption(text);
    else if (is("ConfirmCancelText"))
        SetConfirmCancelText(text);
    else
        return false;
    return true;
}

void TNWBusyDlg::SetMessage1(const QString& text) {
    if (text == m_message1)
        return;
    m_message1 = text;
    // Only the label is resized; the form keeps its layout and fixed size until the next Show.
    if (m_shown && m_form) {
        m_form->Message1Label()->setText(text);
        m_form->Message1Label()->adjustSize();
    }
}

void TNWBusyDlg::SetMessage2(const QString& text) {
    if (text == m_message2)
        return;
    m_message2 = text;
    if (m_shown && m_form) {
        m_form->Message2Label()->setText(text);
        m_form->Message2Label()->adjustSize();
    }
}

// The new maximum is stored in any case, and LayOut applies it at the next Show.
void TNWBusyDlg::SetProgressMax(int value) {
    if (value == m_progressMax)
        return;
    m_progressMax = value;
    if (m_shown && m_form)
        m_form->ProgressBar()->setMaximum(value);
}

void TNWBusyDlg::SetProgressPos(int value) {
    if (value == m_progressPos)
        return;
    // If the form is not shown, the stored position is applied to the bar at the next layout.
    m_progressPos = value;
    if (m_shown && m_form)
        m_form->ProgressBar()->setValue(value);
}

} // namespace lumen

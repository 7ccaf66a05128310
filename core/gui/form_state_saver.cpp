// The saver that keeps a window's placement per screen size in a Binary setting
// and restores it.
#include "core/gui/form_state_saver.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace lumen {

namespace {

// True when r overlaps any present screen, even by one pixel, so only a rectangle wholly off every
// monitor counts as lost.
bool OnSomeScreen(const QRect& r) {
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->geometry().intersects(r))
            return true;
    }
    return false;
}

bool ClientsPlaceNoWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

// Because form is the QObject parent, the saver is destroyed with the form. The filter is
// installed only for a non-null form.
TNWFormStateSaver::TNWFormStateSaver(QWidget* form, TNWSettingBinary* setting, bool autoLoad, bool autoSave)
    : QObject(form), m_form(form), m_autoLoad(autoLoad), m_autoSave(autoSave) {
    m_connector.SetSetting(setting);
    if (form)
        form->installEventFilter(this);
}

TNWFormStateSaver::~TNWFormStateSaver() {
    // A child of its form: this runs when the form goes for good.
    try {
        AutoSaveOnce();
    } catch (...) {
    }
}

TNWSettingBinary* TNWFormStateSaver::Setting() const {
    return static_cast<TNWSettingBinary*>(m_connector.Setting());
}

void TNWFormStateSaver::SetSetting(TNWSettingBinary* setting) {
    m_connector.SetSetting(setting);
}

// Show sets m_shown before Remember, so the first placement is captured, and the load runs at most
// once. The base filter's result is returned, so no event is consumed.
bool TNWFormStateSaver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            if (m_autoLoad && !m_loadRequested && !m_loaded) {
                m_loadRequested = true;
                LoadState();
            }
            Remember();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Hide:
            Remember();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TNWFormStateSaver::Remember() {
    if (!m_form || !m_shown)
        return;
    m_maximized = m_form->isMaximized();
    // When normalGeometry is null, the current geometry is used instead.
    m_normal = m_form->normalGeometry();
    if (m_normal.isNull())
        m_normal = m_form->geometry();
}

bool TNWFormStateSaver::LoadState() {
    TNWSettingBinary* setting = Setting();
    if (!setting || !m_form)
        return false;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QSize screen = primary ? primary->size() : QSize();
    // Without a primary screen, QSize() is -1 by -1; SavePlacement never stores a record then.
    const auto found = FindFormState(setting->AsStream().AsString(), screen.width(), screen.height());
    if (found) {
        const FormStateRecord fit = FitToScreen(*found);
        // QRect takes a width and height, which come from right minus left and bottom minus top.
        QRect r(fit.left, fit.top, fit.Width(), fit.Height());
        if (primary && !OnSomeScreen(r))
            r.moveTopLeft(primary->availableGeometry().topLeft());
        if (ClientsPlaceNoWindows())
            m_form->resize(r.size());
        else
            m_form->setGeometry(r);
        // Maximizing comes after the geometry, so the restored rectangle stays the normal one.
        if (fit.maximized)
            m_form->setWindowState(m_form->windowState() | Qt::WindowMaximized);
    }
    // The state counts as loaded even without a record, so AutoSaveOnce may still save.
    m_loaded = true;
    emit OnStateLoaded();
    return found.has_value();
}

void TNWFormStateSaver::SaveState() {
    if (!Setting() || !m_form || !m_shown)
        return;
    // The form is read now rather than relying on the last event seen.
    Remember();
    SavePlacement(m_normal, m_maximized);
}

void TNWFormStateSaver::SavePlacement(const QRect& normal, bool maximized) {
    TNWSettingBinary* setting = Setting();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!setting || !primary)
        return;
    FormStateRecord r;
    r.screenWidth = primary->size().width();
    r.screenHeight = primary->size().height();
    r.left = normal.x();
    r.top = normal.y();
    // Right and bottom are stored as x plus width and y plus height, as the record layout
    // requires.
    r.right = normal.x() + normal.width();
    r.bottom = normal.y() + normal.height();
    r.maximized = maximized;
    TMemoryStream bytes(ReplaceFormState(setting->AsStream().AsString(), r));
    setting->SetAsStream(&bytes);
}

void TNWFormStateSaver::AutoSaveOnce() {
    // A form whose state was never loaded cannot overwrite its stored record, and m_saved keeps
    // this to one save.
    if (!m_loaded || !m_autoSave || m_saved || !m_shown)
        return;
    m_saved = true;
    SavePlacement(m_normal, m_maximized);
}

} // namespace lumen

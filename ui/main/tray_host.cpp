// The notification-area icon through QSystemTrayIcon, and whether the desktop
// has a notification area at all.
#include "ui/main/tray_host.h"

#include <QSystemTrayIcon>

namespace lumen {

// Wraps a QSystemTrayIcon owned as this object's Qt child, passing only clicks and double clicks
// on as activated. After Remove, m_removed makes Available report false and keeps Show from
// bringing the icon back.
QtTrayHost::QtTrayHost(QObject* parent) : TrayHost(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
}

bool QtTrayHost::Available() const {
    return !m_removed && QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayHost::SetIcon(const QIcon& icon) {
    m_icon->setIcon(icon);
}

void QtTrayHost::SetToolTip(const QString& tip) {
    m_icon->setToolTip(tip);
}

void QtTrayHost::SetMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
}

void QtTrayHost::Show() {
    if (!m_removed)
        m_icon->show();
}

void QtTrayHost::Remove() {
    // Set before hiding, so a later Show cannot undo the removal.
    m_removed = true;
    m_icon->hide();
}

} // namespace lumen

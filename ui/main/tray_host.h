#pragma once
// The notification-area icon as the main window uses it. Where the desktop
// has no notification area (offscreen, some desktops) Available() is false
// and the window minimises instead of hiding out of reach.
#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace lumen {

class TrayHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool Available() const = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetToolTip(const QString& tip) = 0;
    // Not owned.
    virtual void SetMenu(QMenu* menu) = 0;
    virtual void Show() = 0;
    // Takes the icon off the notification area for good.
    virtual void Remove() = 0;

signals:
    // A click or double click on the icon.
    void activated();
};

// QSystemTrayIcon.
class QtTrayHost final : public TrayHost {
    Q_OBJECT

public:
    explicit QtTrayHost(QObject* parent = nullptr);
    bool Available() const override;
    void SetIcon(const QIcon& icon) override;
    void SetToolTip(const QString& tip) override;
    void SetMenu(QMenu* menu) override;
    void Show() override;
    void Remove() override;

private:
    QSystemTrayIcon* m_icon;
    bool m_removed = false;
};

} // namespace lumen

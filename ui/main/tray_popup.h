#pragma once
// The notification-area icon's menu (TrayPopup): the main window's actions
// Check all, Open, Add a feed, Settings and Exit (filled by TMainActions), and
// at its left a side bar carrying the product's name, read from bottom to top.
// Where the desktop draws the menu itself (a status-notifier host) only the
// entries show.
#include <QMenu>
#include <QString>

namespace lumen {

class TTrayPopup : public QMenu {
    Q_OBJECT

public:
    // caption: the side bar's text.
    explicit TTrayPopup(const QString& caption, QWidget* parent = nullptr);

    QString SideBarCaption() const { return m_caption; }
    QFont SideBarFont() const;
    int SideBarWidth() const;
    // Tall enough for the whole caption.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

} // namespace lumen

#pragma once
// The busy dialog's window: a tool window that stays on top. Only its
// TNWBusyDlg closes it (AllowClose, then hide). While its Cancel shows, the
// window has a close button, and that close and Esc press Cancel; without
// Cancel it has none, and the window manager's close and Esc do nothing.
#include <QDialog>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

namespace Ui {
class TBusyForm;
}

namespace lumen {

class TBusyForm : public QDialog {
    Q_OBJECT

public:
    explicit TBusyForm(QWidget* parent = nullptr);
    ~TBusyForm() override;

    QLabel* Animator() const;
    QLabel* Message1Label() const;
    QLabel* Message2Label() const;
    QProgressBar* ProgressBar() const;
    QPushButton* CancelBtn() const;

    // The animation the animator plays (owned by the form); nullptr for none.
    void SetAnimation(QMovie* movie);
    QMovie* Animation() const { return m_movie; }

    bool CanClose() const { return m_canClose; }
    void AllowClose() { m_canClose = true; }
    // The title bar's close button, offered while Cancel shows. Set before
    // the window shows (a change of window flags hides a shown window).
    void SetCloseButton(bool shown);

public slots:
    // Esc: Cancel while it shows, else nothing.
    void reject() override;

protected:
    // FormCloseQuery: only after AllowClose.
    void closeEvent(QCloseEvent* event) override;
    // FormShow: starts the animation when the animator shows.
    void showEvent(QShowEvent* event) override;

private:
    Ui::TBusyForm* m_ui;
    QMovie* m_movie = nullptr;
    bool m_canClose = false;
};

} // namespace lumen

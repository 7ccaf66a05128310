/*
 * The busy window's behaviour behind its widget accessors: the generated UI supplies the labels,
 * bar and button, the form takes ownership of whatever movie it is given and starts it on show,
 * and a close is refused until AllowClose, with a close request or Esc turned into a click on
 * Cancel when Cancel is visible and enabled.
 */
#include "controls/busy_form.h"

#include <QCloseEvent>
#include <QMovie>

#include "ui_busy_form.h"

namespace lumen {

TBusyForm::TBusyForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(new Ui::TBusyForm) {
    m_ui->setupUi(this);
    // Enter in the window then does not press Cancel through the dialog's default-button handling.
    m_ui->CancelBtn->setAutoDefault(false);
}

TBusyForm::~TBusyForm() {
    delete m_ui;
}

QLabel* TBusyForm::Animator() const {
    return m_ui->Animator;
}
QLabel* TBusyForm::Message1Label() const {
    return m_ui->Message1Label;
}
QLabel* TBusyForm::Message2Label() const {
    return m_ui->Message2Label;
}
QProgressBar* TBusyForm::ProgressBar() const {
    return m_ui->ProgressBar;
}
QPushButton* TBusyForm::CancelBtn() const {
    return m_ui->CancelBtn;
}

void TBusyForm::SetAnimation(QMovie* movie) {
    if (movie == m_movie)
        return;
    // The label switches to the new movie before the old one is stopped and scheduled for
    // deletion, so the label never points at a deleted movie.
    m_ui->Animator->setMovie(movie);
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
    }
    m_movie = movie;
    if (m_movie)
        m_movie->setParent(this);
}

void TBusyForm::SetCloseButton(bool shown) {
    if (windowFlags().testFlag(Qt::WindowCloseButtonHint) != shown)
        setWindowFlag(Qt::WindowCloseButtonHint, shown);
}

void TBusyForm::reject() {
    // isVisibleTo(this) judges the button against the form itself, so a Cancel hidden by the
    // options makes Esc do nothing even before the window is shown.
    if (m_ui->CancelBtn->isVisibleTo(this) && m_ui->CancelBtn->isEnabled())
        m_ui->CancelBtn->click();
}

void TBusyForm::closeEvent(QCloseEvent* event) {
    if (m_canClose) {
        event->accept();
        return;
    }
    // The window stays until its TNWBusyDlg hides it; the close button (and
    // the window manager's close) is the Cancel button while that shows.
    event->ignore();
    reject();
}

void TBusyForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A movie behind a hidden animator is left stopped.
    if (m_movie && m_ui->Animator->isVisibleTo(this))
        m_movie->start();
}

} // namespace lumen

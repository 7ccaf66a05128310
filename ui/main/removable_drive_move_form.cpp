// The progress dialog of the move onto the removable drive at the end of the
// run: the file that moves and how far the whole move is.
#include "ui/main/removable_drive_move_form.h"

#include <QCoreApplication>

#include <algorithm>

#include "ui_removable_drive_move_form.h"

namespace lumen {

TRemovableDriveMoveForm::TRemovableDriveMoveForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TRemovableDriveMoveForm>()),
      m_babel(this, "TRemovableDriveMoveForm", server) {
    ui->setupUi(this);
    m_babel.Loaded();
    setWindowModality(Qt::ApplicationModal);
    // Only the move closes it.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
}

TRemovableDriveMoveForm::~TRemovableDriveMoveForm() = default;

void TRemovableDriveMoveForm::MoveStarted(int files, std::int64_t bytes) {
    m_files = files;
    m_bytes = bytes;
    ui->MoveProgressBar->setValue(0);
    ui->FileLabel->clear();
    show();
    raise();
    Repaint();
}

void TRemovableDriveMoveForm::MoveProgress(const std::string& file, int number, std::int64_t bytesDone) {
    // A long path gives up its middle rather than widen the dialog.
    const QString text = ui->FileLabel->fontMetrics().elidedText(
        QStringLiteral("%1/%2: %3").arg(number).arg(m_files).arg(QString::fromStdString(file)),
        Qt::ElideMiddle, ui->FileLabel->contentsRect().width());
    if (ui->FileLabel->text() != text)
        ui->FileLabel->setText(text);
    const int value = m_bytes > 0   ? static_cast<int>(bytesDone * 1000 / m_bytes)
                      : m_files > 0 ? 1000 * number / m_files
                                    : 0;
    ui->MoveProgressBar->setValue(std::min(value, 1000));
    Repaint();
}

void TRemovableDriveMoveForm::MoveEnded() {
    hide();
    Repaint();
}

void TRemovableDriveMoveForm::Repaint() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace lumen

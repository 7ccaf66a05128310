// The note of a start that waits for another program to let go of the
// database: the file, the part of the wait's bound that has passed, and the
// way to stop waiting.
#include "ui/main/database_wait_form.h"

#include <QCoreApplication>
#include <QPushButton>

#include <algorithm>

#include "ui_database_wait_form.h"

namespace lumen {

TDatabaseWaitForm::TDatabaseWaitForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TDatabaseWaitForm>()),
      m_babel(this, "TDatabaseWaitForm", server) {
    ui->setupUi(this);
    m_babel.Loaded();
    connect(ui->StopBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the close button stop waiting too.
    connect(this, &QDialog::rejected, this, [this] { m_stop = true; });
}

TDatabaseWaitForm::~TDatabaseWaitForm() = default;

bool TDatabaseWaitForm::Tell(const DatabaseWait& wait) {
    if (wait.ended) {
        hide();
        QCoreApplication::processEvents();
        return !m_stop;
    }
    if (m_stop)
        return false;
    const QString file = QString::fromStdString(wait.fileName);
    if (ui->FileLabel->toolTip() != file) {
        ui->FileLabel->setToolTip(file);
        ui->FileLabel->setText(file);
    }
    // Seconds, so that a bound of minutes fits the bar's range.
    ui->WaitProgressBar->setMaximum(static_cast<int>(std::max<std::int64_t>(1, wait.boundMs / 1000)));
    ui->WaitProgressBar->setValue(static_cast<int>(std::min(wait.waitedMs, wait.boundMs) / 1000));
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
    }
    // A long path gives up its middle rather than widen the note.
    const QString shown =
        ui->FileLabel->fontMetrics().elidedText(file, Qt::ElideMiddle, ui->FileLabel->contentsRect().width());
    if (ui->FileLabel->text() != shown)
        ui->FileLabel->setText(shown);
    QCoreApplication::processEvents();
    return !m_stop;
}

} // namespace lumen

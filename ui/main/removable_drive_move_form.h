#pragma once
// The progress dialog of removable-drive mode's last step: while the run's
// downloads move from the temporary folder onto the stick at the end of the
// program, it names the file that moves and how far the whole move is, so a
// long move does not look like a hang. It has no buttons: the move ends the
// run and is not cancelled. The shutdown step makes one and hands it to
// EndRemovableDriveModeIfActive; it shows itself when there is something to
// move and hides again after the last file.
#include <QDialog>
#include <memory>

#include "core/gui/qt_babel.h"
#include "engine/removable_drive.h"

namespace Ui {
class TRemovableDriveMoveForm;
}

namespace lumen {

class TRemovableDriveMoveForm : public QDialog, public RemovableDriveMoveProgress {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    explicit TRemovableDriveMoveForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TRemovableDriveMoveForm() override;

    void MoveStarted(int files, std::int64_t bytes) override;
    void MoveProgress(const std::string& file, int number, std::int64_t bytesDone) override;
    void MoveEnded() override;

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TRemovableDriveMoveForm> ui;

private:
    // Paints what changed; the user's input waits (there is nothing to press).
    static void Repaint();

    QtFormTranslator m_babel;
    int m_files = 0;
    std::int64_t m_bytes = 0;
};

} // namespace lumen

#pragma once
// The note of a start that waits for the database: another program holds a
// write lock on the file, and the start waits for it (engine/data.h,
// DataOptions::onOpenWait) before any other window exists. The note names
// the file, shows how much of the wait's bound has passed and lets the user
// stop waiting, which ends the start with the message that names the cause.
#include <QDialog>
#include <memory>

#include "core/gui/qt_babel.h"
#include "engine/data.h"

namespace Ui {
class TDatabaseWaitForm;
}

namespace lumen {

class TDatabaseWaitForm : public QDialog {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    explicit TDatabaseWaitForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TDatabaseWaitForm() override;

    // What the start tells while it waits: the note shows itself at the first
    // call and keeps up to date, and hides when the wait has ended. False once
    // the user stopped waiting (Stop waiting, Escape or the close button).
    bool Tell(const DatabaseWait& wait);
    bool StopRequested() const { return m_stop; }

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TDatabaseWaitForm> ui;

private:
    QtFormTranslator m_babel;
    bool m_stop = false;
};

} // namespace lumen

#pragma once
// The start-up check of the download folder: while the folder of the setting
// DLPathSetting cannot be written to, a dialog offers to retry, to choose
// another folder or to give up (the program then ends).
#include <QDialog>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"

namespace Ui {
class TDlUnwriteableForm;
}

namespace lumen {

class TNWBabelServer;
class TNWSettingString;

// The write test: a new file "TMP<random>.tmp" is created in folder
// (exclusively, mode 0600) and deleted again. An empty folder name, a
// missing folder and a path that names a file are not writable.
bool IsFolderWritable(const std::string& folder);
// The test of the program's download folder (SettingsDM().DLPathSetting).
bool IsFolderWritable();

class TDlUnwriteableForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's answers (modal results).
    enum Result { mrCancel = 2, mrRetry = 4, mrChange = 5 };

    // dlPath: the download-folder setting; a folder chosen with Change is
    // stored there and its container saved at once. server: the language
    // module's (nullptr: English).
    TDlUnwriteableForm(TNWSettingString& dlPath, TNWBabelServer* server, QWidget* parent = nullptr);
    ~TDlUnwriteableForm() override;

    void FormCreate();
    void ChangeBtnClick();

    std::unique_ptr<Ui::TDlUnwriteableForm> ui;

protected:
    // Esc is the Cancel button.
    void reject() override;

private:
    TNWSettingString& m_dlPath;
    QtFormTranslator m_babel;
};

// Loops until the download folder is writable (true) or the user cancels the
// dialog (false: the program must end). A missing folder that is the
// setting's default ("~/Podcasts/") is created first; any other missing
// folder may be an unmounted drive and is left to the dialog.
// canAsk false (no window can be seen): an unwritable folder is written to
// standard error and answered as Cancel.
bool CheckDownloadFolder(TNWSettingString& dlPath, bool canAsk = true);
// The check of the program's settings module.
bool CheckDownloadFolder(bool canAsk = true);

} // namespace lumen

// The start-up check of the download folder and the dialog shown while it
// cannot be written to.
#include "ui/dialogs/dl_unwriteable_form.h"

#include "ui_dl_unwriteable_form.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "core/gui/dialog_runner.h"
#include "core/gui/qt_babel.h"
#include "core/log_sink.h"
#include "core/nw_setting.h"
#include "core/nw_settings.h"
#include "core/nw_utils.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"

namespace lumen {

bool IsFolderWritable(const std::string& folder) {
    // CreateTempFile would take an empty name as its own temporary folder.
    if (folder.empty())
        return false;
    // An empty path from CreateTempFile means no file could be made in folder, which counts as not
    // writable. On success the probe file is removed at once, so the test leaves nothing behind.
    const std::string probe = CreateTempFile("TMP", ".tmp", folder);
    if (probe.empty())
        return false;
    ::unlink(probe.c_str());
    return true;
}

bool IsFolderWritable() {
    return IsFolderWritable(SettingsDM().DLPathSetting.AsString());
}

TDlUnwriteableForm::TDlUnwriteableForm(TNWSettingString& dlPath, TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TDlUnwriteableForm>()), m_dlPath(dlPath),
      m_babel(this, "TDlUnwriteableForm", server) {
    ui->setupUi(this);
    MarkNotTranslated(ui->DirLabel); // the folder's path
    m_babel.Loaded();
    // No close box: the buttons are the ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Retry only closes the dialog with mrRetry; CheckDownloadFolder then tests the folder again.
    connect(ui->RetryBtn, &QPushButton::clicked, this, [this] { done(mrRetry); });
    connect(ui->ChangeBtn, &QPushButton::clicked, this, &TDlUnwriteableForm::ChangeBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    FormCreate();
}

TDlUnwriteableForm::~TDlUnwriteableForm() = default;

void TDlUnwriteableForm::FormCreate() {
    ui->DirLabel->setText(QString::fromStdString(m_dlPath.AsString()));
}

void TDlUnwriteableForm::ChangeBtnClick() {
    FolderDialogRequest request;
    request.title = QStringLiteral("Select a directory to use for storing downloaded podcast episodes");
    request.folder = QString::fromStdString(m_dlPath.AsString());
    const std::optional<QString> chosen = GetDialogRunner().PickFolder(this, request);
    // Cancelled: the dialog stays open.
    if (!chosen || chosen->isEmpty())
        return;
    // The chosen folder is stored with a trailing separator before the save is tried, so the
    // setting holds the new folder even if saving throws.
    m_dlPath.SetAsString(AddTrailingBackslash(chosen->toStdString()));
    try {
        if (TCustomNWSettings* store = m_dlPath.Container())
            store->Save();
    } catch (const std::exception& e) {
        // The folder is taken for this run all the same.
        LogValues({"Exception", e.what()});
    }
    // mrChange, like mrRetry, sends CheckDownloadFolder round its loop to test the newly stored
    // folder.
    done(mrChange);
}

void TDlUnwriteableForm::reject() {
    done(mrCancel);
}

bool CheckDownloadFolder(TNWSettingString& dlPath, bool canAsk) {
    const std::string folder = dlPath.AsString();
    // Both sides get a trailing separator, so "~/Podcasts" and "~/Podcasts/" compare equal. Only a
    // missing default folder is created here.
    if (AddTrailingBackslash(folder) == AddTrailingBackslash(dlPath.DefaultValue()) && !FolderExists(folder))
        ForceFolders(folder);
    // Each pass reads the setting again, since Change may have stored another folder. The loop is
    // left only on a writable folder (true), on no window being allowed (false), or on Cancel
    // (false); Retry and Change both test again.
    for (;;) {
        if (IsFolderWritable(dlPath.AsString()))
            return true;
        if (!canAsk) {
            std::fprintf(stderr, "Unable to write to download directory: %s\n", dlPath.AsString().c_str());
            return false;
        }
        // A new dialog each round shows the path the setting holds now.
        TDlUnwriteableForm form(dlPath, HasLang() ? &Lang().BabelSrv : nullptr);
        if (GetDialogRunner().RunModal(form) == TDlUnwriteableForm::mrCancel)
            return false;
    }
}

bool CheckDownloadFolder(bool canAsk) {
    return CheckDownloadFolder(SettingsDM().DLPathSetting, canAsk);
}

} // namespace lumen

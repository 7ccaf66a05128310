#pragma once
// Asks what becomes of the downloads the user cancels. ActionRadio's items, by
// index: 0 never download these files again, 1 download them at the next
// check of their feed, 2 keep the downloads (the answer of every way out
// but OK).
#include <QButtonGroup>
#include <QDialog>
#include <memory>

#include "core/gui/qt_babel.h"

namespace Ui {
class TCancelDownloadsForm;
}

namespace lumen {

class TNWBabelServer;

class TCancelDownloadsForm : public QDialog {
    Q_OBJECT
public:
    enum Choice { NeverDownload = 0, DownloadOnNextCheck = 1, KeepDownloads = 2 };

    // server: the language module's (nullptr: English).
    explicit TCancelDownloadsForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TCancelDownloadsForm() override;

    // The checked item of ActionRadio.
    int ItemIndex() const;
    void SetItemIndex(int index);

    std::unique_ptr<Ui::TCancelDownloadsForm> ui;
    // The items of ActionRadio, with ids equal to their indexes.
    QButtonGroup ActionRadio;

private:
    QtFormTranslator m_babel;
};

// Shows the dialog modally over parent, in the language module's language,
// and answers the Choice: the checked
// item after OK, KeepDownloads when it was closed any other way.
int ShowCancelDownloadsDialog(QWidget* parent = nullptr);

} // namespace lumen

#pragma once
// The review of a flood report: a subscription suddenly offers many new
// episodes, and the user checks the ones to fetch. OK flags every listed
// episode (checked: always download, unchecked: never) and makes the
// subscription due again; it is the only way out, except a shutdown request,
// which closes the dialog and applies nothing.
//
// The report's watcher is used only while it is still in the watcher list: a
// report of a deleted subscription shows nothing, and OK after the
// subscription was deleted meanwhile writes nothing.
#include <QDialog>
#include <memory>

#include "core/gui/qt_babel.h"

namespace Ui {
class THandleFloodForm;
}

namespace lumen {

class TFlooder;
class TNWBabelServer;
class TRSSWatcher;

class THandleFloodForm : public QDialog {
    Q_OBJECT
public:
    // LV's columns.
    enum Column { TitleColumn = 0, PublishedColumn = 1, GUIDColumn = 2, FilenameColumn = 3 };

    // server: the language module's (nullptr: English).
    explicit THandleFloodForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~THandleFloodForm() override;

    // Fills the list from the report: one unchecked row per key whose item is
    // among the watcher's current items, in the report's order. False (and
    // nothing filled) when the report's subscription is gone.
    bool Setup(const TFlooder& flooder);
    void OKBtnClick();
    // Whether the dialog may close now.
    bool FormCloseQuery() const { return m_canClose || m_shuttingDown; }
    // A shutdown request: closes the dialog without applying anything.
    void RejectForShutdown();

    std::unique_ptr<Ui::THandleFloodForm> ui;

protected:
    void done(int result) override;

private:
    QtFormTranslator m_babel;
    std::weak_ptr<TRSSWatcher> m_watcher;
    bool m_canClose = false;
    bool m_shuttingDown = false;
};

// Shows the review of one report modally over parent (the flood timer calls
// it, holding the flood queue's lock). False when the report's subscription is
// gone: no dialog is shown then.
bool ShowFloodDialog(const TFlooder& flooder, QWidget* parent = nullptr);

// For the shutdown request: closes every open flood review without applying it.
void RejectFloodDialogsForShutdown();

} // namespace lumen

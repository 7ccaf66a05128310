#pragma once
// The show-notes view: an episode's notes in a browser that loads nothing
// (OfflineTextBrowser). A description that is a web address shows as a link;
// any other is the page of BuildShownotesPage, given to the browser from
// memory. Links open in the desktop's browser, http and https only
// (core/web_link.h); nothing else is opened.
//
//   TViewShownotesForm form(server, mainWindow);
//   form.ShowNotes(item);
//   GetDialogRunner().RunModal(form);
#include <QDialog>

#include "core/gui/qt_babel.h"

class QUrl;

namespace Ui {
class TViewShownotesForm;
}

namespace lumen {

class OfflineTextBrowser;
class TNWBabelServer;
class TRSSItem;

class TViewShownotesForm : public QDialog {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    explicit TViewShownotesForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TViewShownotesForm() override;

    void ShowNotes(const TRSSItem& item);

    OfflineTextBrowser* WB() const;

private:
    void LinkClicked(const QUrl& url);

    Ui::TViewShownotesForm* m_ui;
    QtFormTranslator m_babel;
};

// Opens the view modally for item (through the dialog runner).
void ShowShownotes(QWidget* parent, const TRSSItem& item);

} // namespace lumen

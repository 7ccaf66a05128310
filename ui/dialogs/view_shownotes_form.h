#pragma once
// The show-notes view: an episode's notes in the embedded browser
// (WebPageView), made when the window opens. A description that is a web
// address is shown as that page; any other is the page of BuildShownotesPage,
// given to the browser from memory, with its pictures and without its
// scripts. Links open in the desktop's browser, http and https only
// (core/web_link.h); nothing else is opened. The window is modal, and
// Escape closes it wherever the focus is (the page too).
//
//   TViewShownotesForm form(server, mainWindow);
//   form.ShowNotes(item);
//   GetDialogRunner().RunModal(form);
#include <QDialog>

#include "core/gui/qt_babel.h"

namespace Ui {
class TViewShownotesForm;
}

namespace lumen {

class TNWBabelServer;
class TRSSItem;
class WebPageView;

class TViewShownotesForm : public QDialog {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    explicit TViewShownotesForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TViewShownotesForm() override;

    void ShowNotes(const TRSSItem& item);

    WebPageView* WB() const;

    // The browser is made before the window, so the window stays modal.
    void setVisible(bool visible) override;

private:
    Ui::TViewShownotesForm* m_ui;
    QtFormTranslator m_babel;
};

// Opens the view modally for item (through the dialog runner).
void ShowShownotes(QWidget* parent, const TRSSItem& item);

} // namespace lumen

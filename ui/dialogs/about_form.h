#pragma once
// The about dialog: product, version and build, the legal notice and a
// warning about copying.
#include <QDialog>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"

namespace Ui {
class TAboutForm;
}

namespace lumen {

class TNWBabelServer;

// "Build " and the file version without its first two parts: "1.0.3.125"
// gives "Build 3.125"; a version with fewer points loses what it has.
std::string BuildText(const std::string& fileVersion);
// Of the program's own file version.
std::string BuildText();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(TNWBabelServer* server, QWidget* parent = nullptr);
    ~TAboutForm() override;
    void FormCreate();

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TAboutForm> ui;

private:
    QtFormTranslator m_babel;
};

// Opens the dialog modally over parent with the language module's server.
void ShowAbout(QWidget* parent = nullptr);

} // namespace lumen

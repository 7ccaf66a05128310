#pragma once
// The tip-of-the-day dialog: one tip at a time from the tip engine, next and
// previous buttons and the "Show tips on startup" option. The tip state lives
// in the setting TipsChain (written after every step); closing the dialog
// saves the settings file.
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gui/qt_babel.h"
#include "core/tip_engine.h"

namespace Ui {
class TTipsForm;
}

namespace lumen {

class TNWBabelServer;
class TSettingsDM;

class TTipsForm : public QDialog {
    Q_OBJECT
public:
    // server: the language module's (nullptr: English); random: the generator
    // of the tip order (nullptr: the program's).
    TTipsForm(TSettingsDM& settings, TNWBabelServer* server, QWidget* parent = nullptr,
              std::mt19937* random = nullptr);
    ~TTipsForm() override;

    // The six tips, in English.
    static const std::vector<std::string>& DefaultTips();

    void FormCreate();
    void NestaBtnClick();
    void ForraBtnClick();
    void BitBtn3Click();
    void NestaBtnExit(QPushButton* button);
    // Stores the option and writes the settings file; closing is always allowed.
    bool FormCloseQuery();

    QPushButton* LastButton() const { return m_lastButton; }

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TTipsForm> ui;
    TNWFormTipEngine TE;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSettingsDM& m_settings;
    QtFormTranslator m_babel;
    QPointer<QPushButton> m_lastButton;
    bool m_closing = false;
};

// Opens the dialog modally over parent (the main window) with the program's
// settings and language modules, and releases it.
void ShowTips(QWidget* parent = nullptr);

} // namespace lumen

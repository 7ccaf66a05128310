// The tip-of-the-day dialog with its default tips.
#include "ui/dialogs/tips_form.h"

#include "ui_tips_form.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <exception>

#include "core/gui/dialog_runner.h"
#include "core/gui/qt_babel.h"
#include "core/log_sink.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "ui/form_settings.h"

namespace lumen {

namespace {

// The panel paints its own colour (light yellow) behind the tip.
void RefreshPanelBackground(QWidget* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 223));
    panel->setPalette(palette);
    // Without auto-fill a child widget leaves its Window colour unpainted, so the palette change
    // alone would not show.
    panel->setAutoFillBackground(true);
}

// A small light bulb, 23 x 32, on a transparent ground.
QPixmap BulbPicture() {
    QPixmap picture(23, 32);
    // A new QPixmap's pixels are undefined, so it is cleared to transparent before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 120, 0), 1.2));
    p.setBrush(QColor(255, 230, 80));
    // The glass comes first; the neck starts at y 17, inside the circle that ends at 19.5, so it
    // covers the circle's lower edge.
    p.drawEllipse(QRectF(2.5, 1.5, 18, 18));
    p.setBrush(QColor(255, 230, 80));
    QPainterPath neck;
    neck.moveTo(7, 17);
    neck.lineTo(16, 17);
    neck.lineTo(15, 23);
    neck.lineTo(8, 23);
    neck.closeSubpath();
    p.drawPath(neck);
    // The base and its cap have no outline, and the half-transparent highlight is drawn last so it
    // lies on the glass.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(130, 130, 130));
    p.drawRoundedRect(QRectF(7.5, 23, 8, 6), 1.5, 1.5);
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(QRectF(9.5, 29, 4, 2));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QRectF(6.5, 5, 4, 4));
    return picture;
}

} // namespace

const std::vector<std::string>& TTipsForm::DefaultTips() {
    // Built once on the first call; every call returns the same vector.
    static const std::vector<std::string> tips = {
        "Podcast directory web sites list thousands of shows - search one for a subject you like and paste "
        "the "
        "show's feed address into Lumenvale",
        "A weekly podcast news show is a good way to hear about new shows worth a subscription",
        "Lumenvale can't only do podcasts - anything on an RSS feed is fine",
        "You need a media player that plays MP4 and MOV files, such as VLC or mpv, to view most video "
        "podcasts",
        "The player in Lumenvale is for convenience only - it's probably easier to use your own media player "
        "instead",
        "You can use the podcast directories to find great shows to your taste",
    };
    return tips;
}

TTipsForm::TTipsForm(TSettingsDM& settings, TNWBabelServer* server, QWidget* parent, std::mt19937* random)
    : QDialog(parent), ui(std::make_unique<Ui::TTipsForm>()), m_settings(settings),
      m_babel(this, "TTipsForm", server) {
    ui->setupUi(this);
    MarkNotTranslated(ui->TipsLabel); // the current tip, from TE
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->Image1->setPixmap(BulbPicture());

    // TE starts with the English tips before the "Tips" list is registered, whose setter and
    // getter replace and read TE.Tips.
    TE.SetTips(DefaultTips());
    m_babel.Owner().Targets.AddStringList(
        "TE", "Tips", [this](const TranslationLines& tips) { TE.SetTips(tips); }, [this] { return TE.Tips; });
    m_babel.Loaded();
    BindSettings(this, settings);
    // The random engine and the TipsChain setting are set before FormCreate shows the first tip
    // through NextTip.
    TE.SetRandomEngine(random);
    TE.SetSetting(&settings.TipsChainSetting);

    connect(ui->NestaBtn, &QPushButton::clicked, this, [this] { NestaBtnClick(); });
    connect(ui->ForraBtn, &QPushButton::clicked, this, [this] { ForraBtnClick(); });
    connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    // Each of the three buttons reports its focus-out to eventFilter, which records it as the last
    // button.
    for (QPushButton* button : {ui->NestaBtn, ui->ForraBtn, ui->BitBtn3})
        button->installEventFilter(this);
    FormCreate();
}

TTipsForm::~TTipsForm() = default;

void TTipsForm::FormCreate() {
    RefreshPanelBackground(ui->Yellow);
    NestaBtnClick();
    // Until a button loses focus, the Next button counts as the last one.
    m_lastButton = ui->NestaBtn;
    // The check box shows ShowTipOfDay.
    m_settings.Settings.LoadConnectors();
}

void TTipsForm::NestaBtnClick() {
    try {
        // A failing NextTip is logged, and the label keeps the tip it showed.
        ui->TipsLabel->setText(QString::fromStdString(TE.NextTip()));
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    }
}

void TTipsForm::ForraBtnClick() {
    // At the first tip the engine refuses; the tip stays.
    try {
        ui->TipsLabel->setText(QString::fromStdString(TE.PreviousTip()));
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    }
}

void TTipsForm::BitBtn3Click() {
    // reject ends in done, which saves the settings.
    reject();
}

void TTipsForm::NestaBtnExit(QPushButton* button) {
    m_lastButton = button;
}

bool TTipsForm::FormCloseQuery() {
    // A failed save is only logged; the dialog closes anyway, since the result is always true.
    try {
        SaveFormSettings(this);
        m_settings.Settings.Save();
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    }
    return true;
}

void TTipsForm::done(int result) {
    // Every way of closing (the button, Esc, the close box) ends here.
    if (!m_closing) {
        m_closing = true;
        FormCloseQuery();
    }
    QDialog::done(result);
    m_closing = false;
}

bool TTipsForm::eventFilter(QObject* watched, QEvent* event) {
    // A focus-out on any filtered push button is recorded, and the event then goes on to the base
    // filter, so nothing is swallowed.
    if (event->type() == QEvent::FocusOut)
        if (auto* button = qobject_cast<QPushButton*>(watched))
            NestaBtnExit(button);
    return QDialog::eventFilter(watched, event);
}

void ShowTips(QWidget* parent) {
    // The form lives on the stack and is destroyed when RunModal returns; without a language
    // module the English texts stay.
    TTipsForm form(SettingsDM(), HasLang() ? &Lang().BabelSrv : nullptr, parent);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen

// The statistics view: the report's totals, per-feed list and charts filled in.
#include "ui/stats/stats_form.h"

#include "ui_stats_form.h"

#include <QHeaderView>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QStackedBarSeries>
#include <QTreeWidgetItem>

#include "core/gui/dialog_runner.h"
#include "core/gui/qt_babel.h"
#include "core/gui/shown_text.h"
#include "engine/lang.h"
#include "engine/stat_counters.h"

namespace lumen {

namespace {

// The series gets its object name here; the constructor hands each one to its chart right away.
template <typename Series> Series* NamedSeries(const char* name) {
    auto* series = new Series;
    series->setObjectName(QString::fromLatin1(name));
    return series;
}

// Weekday n, 1 Sunday to 7 Saturday, as Qt numbers it (1 Monday to 7 Sunday).
int QtWeekday(int n) {
    // For example, 1 (Sunday) gives 7, 2 (Monday) gives 1, and 7 (Saturday) gives 6.
    return n == 1 ? 7 : n - 1;
}

} // namespace

TStatsForm::TStatsForm(const TStatCounters& stats, StatsReportInputs inputs, TNWBabelServer* server,
                       QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TStatsForm>()),
      FeedsPieSeries(NamedSeries<QPieSeries>("FeedsPieSeries")),
      ShortSeries(NamedSeries<QLineSeries>("ShortSeries")),
      LongSeries(NamedSeries<QLineSeries>("LongSeries")),
      MonthlySeries(NamedSeries<QStackedBarSeries>("MonthlySeries")),
      WeekSeries(NamedSeries<QStackedBarSeries>("WeekSeries")),
      DailySeries(NamedSeries<QStackedBarSeries>("DailySeries")), m_stats(stats), m_inputs(std::move(inputs)),
      m_babel(this, "TStatsForm", server) {
    // setupUi comes first because the charts and the list are its widgets. The series go into
    // their charts before FormCreate fills them.
    ui->setupUi(this);
    MarkNotTranslated(ui->DlLabel); // figures
    MarkNotTranslated(ui->TotDlLabel);
    // Removes the title bar's help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The charts own their series from here on.
    ui->PieChart->chart()->addSeries(FeedsPieSeries);
    ui->LastMonthGraph->chart()->addSeries(ShortSeries);
    ui->LastYearGraph->chart()->addSeries(LongSeries);
    ui->MonthGraph->chart()->addSeries(MonthlySeries);
    ui->WeekChart->chart()->addSeries(WeekSeries);
    ui->DaysGraph->chart()->addSeries(DailySeries);

    QHeaderView* header = ui->FeedsLV->header();
    // The title column takes the spare width; the counts and sizes fit their contents and are
    // right-aligned, headings included.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    for (int column : {1, 2}) {
        ui->FeedsLV->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }

    // Texts is registered before Loaded and FormCreate, so the "Other" label that FillCharts reads
    // comes from the loaded translation.
    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_babel.Loaded();
    FormCreate();
}

TStatsForm::~TStatsForm() = default;

void TStatsForm::FormCreate() {
    ui->PC->setCurrentIndex(0);
    // QLocale numbers the first day of the week ISO-style, Monday 1 to Sunday 7; it is converted
    // into this form's 1-Sunday numbering.
    FirstDay = FirstDayFromIsoWeekday(static_cast<int>(QLocale().firstDayOfWeek()));
    FillCharts();
}

void TStatsForm::FillCharts() {
    // Works on a copy, so m_inputs stays as it was passed in and each call builds the report
    // afresh.
    StatsReportInputs in = m_inputs;
    in.firstDay = FirstDay;
    const QLocale locale;
    // dayNames[n - 1] is weekday n in the 1-Sunday numbering, so dayNames[0] holds the locale's
    // short name for Sunday.
    for (int n = 1; n <= 7; ++n)
        in.dayNames[static_cast<std::size_t>(n - 1)] =
            locale.dayName(QtWeekday(n), QLocale::ShortFormat).toStdString();
    in.otherLabel = Texts.GetText(0);
    m_report = BuildStatsReport(m_stats, in);

    ui->DaysGraph->ShowBars(DailySeries, m_report.daily);
    ui->MonthGraph->ShowBars(MonthlySeries, m_report.monthly);
    ui->LastYearGraph->ShowLine(LongSeries, m_report.lastYear);
    ui->LastMonthGraph->ShowLine(ShortSeries, m_report.lastMonth);
    ui->WeekChart->ShowBars(WeekSeries, m_report.weekly);

    // The list is emptied first, so a second call does not repeat its rows.
    ui->FeedsLV->clear();
    for (const StatsFeedRow& row : m_report.feeds) {
        auto* item = new QTreeWidgetItem(ui->FeedsLV);
        item->setText(0, ShownText(row.title));
        item->setText(1, QString::number(row.downloads));
        item->setText(2, QString::fromStdString(row.sizeText));
        for (int column : {1, 2})
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    ui->PieChart->ShowPie(FeedsPieSeries, m_report.pie);

    const StatsTotals& t = m_report.totals;
    ui->NumLabel->setText(QString::fromStdString(t.numText));
    ui->DlLabel->setText(QString::fromStdString(t.dlText));
    ui->TotNumLabel->setText(QString::fromStdString(t.totNumText));
    ui->TotDlLabel->setText(QString::fromStdString(t.totDlText));
}

void ShowStatistics(QWidget* parent) {
    // The dialog lives on the stack and is destroyed when RunModal returns; without a language
    // module the texts stay English.
    TStatsForm form(Stats(), DefaultStatsReportInputs(), HasLang() ? &Lang().BabelSrv : nullptr, parent);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen

#pragma once
// The statistics view: totals, the per-feed list and pie, and five charts over
// time, all worked out once from the download counters when the dialog is
// created (counts that arrive while it is open are not shown).
#include <QDialog>
#include <memory>

#include "core/gui/qt_babel.h"
#include "core/text_container.h"
#include "engine/stats_report.h"

class QLineSeries;
class QPieSeries;
class QStackedBarSeries;

namespace Ui {
class TStatsForm;
}

namespace lumen {

class TNWBabelServer;
class TStatCounters;

class TStatsForm : public QDialog {
    Q_OBJECT
public:
    // stats: the counters shown; inputs: today and the subscriptions (the
    // first day of the week and the day names come from the user's locale);
    // server: the language module's (nullptr: English).
    TStatsForm(const TStatCounters& stats, StatsReportInputs inputs, TNWBabelServer* server,
               QWidget* parent = nullptr);
    ~TStatsForm() override;

    void FormCreate();
    void FillCharts();

    // What the dialog shows, as the report builder gave it.
    const StatsReport& Report() const { return m_report; }

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TStatsForm> ui;
    // 0 "Other".
    TNWTextContainer Texts{"Texts", {"Other"}};
    // The first day of the week, 1 Sunday to 7 Saturday.
    int FirstDay = 1;

    // Owned by their charts.
    QPieSeries* FeedsPieSeries;
    QLineSeries* ShortSeries;
    QLineSeries* LongSeries;
    QStackedBarSeries* MonthlySeries;
    QStackedBarSeries* WeekSeries;
    QStackedBarSeries* DailySeries;

private:
    const TStatCounters& m_stats;
    StatsReportInputs m_inputs;
    StatsReport m_report;
    QtFormTranslator m_babel;
};

// Opens the statistics of the program's counters modally over parent (the
// main window) and releases the dialog when it closes.
void ShowStatistics(QWidget* parent = nullptr);

} // namespace lumen

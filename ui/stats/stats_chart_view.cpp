// One chart of the statistics view, showing the report's bars, points or
// slices.
#include "ui/stats/stats_chart_view.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>

#include "core/gui/shown_text.h"
#include "engine/common_helpers.h"

namespace lumen {

namespace {

QStringList Labels(const std::vector<StatsBar>& items) {
    QStringList labels;
    for (const StatsBar& item : items)
        labels << QString::fromStdString(item.label);
    return labels;
}

// Each axis leaves the chart before it is deleted. removeAxis gives ownership back to the caller,
// so without the delete every refill would leave the old axes behind in memory.
void RemoveAxes(QChart* c) {
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
}

} // namespace

// The chart starts with no series and no axes; ShowBars, ShowLine and ShowPie bring them, and the
// legend stays hidden until ShowPie shows it.
TStatsChartView::TStatsChartView(QWidget* parent) : QChartView(parent) {
    auto* c = new QChart;
    c->setLocalizeNumbers(true); // axis numbers with the user's decimal separator
    c->legend()->hide();
    c->setMargins(QMargins(4, 4, 4, 4));
    setChart(c);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    setInteractive(false);
}

QSize TStatsChartView::sizeHint() const {
    // Not the scene's: the dialog keeps one size whatever the charts hold.
    return {400, 300};
}

QString TStatsChartView::Title() const {
    return chart()->title();
}

void TStatsChartView::SetTitle(const QString& title) {
    chart()->setTitle(title);
}

void TStatsChartView::SetBottomAxisTitle(const QString& title) {
    m_bottomTitle = title;
    for (QAbstractAxis* axis : chart()->axes(Qt::Horizontal))
        axis->setTitleText(title);
}

QColor TStatsChartView::BarColor(int n) {
    // A fixed palette, so neighbouring bars always differ.
    static const QColor palette[] = {
        QColor(220, 50, 47),   QColor(38, 139, 210), QColor(133, 153, 0),  QColor(211, 130, 20),
        QColor(108, 113, 196), QColor(42, 161, 152), QColor(211, 54, 130), QColor(120, 90, 60),
        QColor(80, 80, 80),    QColor(230, 200, 40), QColor(0, 100, 60),   QColor(150, 40, 40),
    };
    constexpr int count = sizeof(palette) / sizeof(palette[0]);
    // The palette has twelve colours, and n wraps around them, negatives included: n = 13 gives
    // colour 1, and n = -1 gives ((-1 % 12) + 12) % 12 = 11, the last colour.
    return palette[((n % count) + count) % count];
}

// Replaces whatever axes the chart had. The bottom axis gets one category per item, in item order,
// and the left axis runs from 0 to the largest MiB.
void TStatsChartView::SetAxes(QAbstractSeries* series, const std::vector<StatsBar>& items) {
    QChart* c = chart();
    RemoveAxes(c);

    auto* x = new QBarCategoryAxis;
    x->append(Labels(items));
    x->setTitleText(m_bottomTitle);
    // Every category keeps its label: hours in a small font, a month's days
    // upright as well.
    if (items.size() > 12) {
        // The title's font is read first and set again afterwards, so only the category labels
        // drop to 7 points.
        const QFont title = x->titleFont();
        QFont small = x->labelsFont();
        small.setPointSizeF(7);
        x->setLabelsFont(small);
        x->setTitleFont(title);
    }
    // More than 24 labels (a month's days, for example) stand upright; 13 to 24 labels (the hours)
    // lie flat in the small font.
    x->setLabelsAngle(items.size() > 24 ? -90 : 0);
    c->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    double top = 0;
    for (const StatsBar& item : items)
        top = std::max(top, item.mib);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.2f"));
    // When every item is 0, or there are none, the range is 0 to 1 and no nice numbers are
    // applied, so the axis never spans 0 to 0.
    y->setRange(0, top > 0 ? top : 1);
    if (top > 0)
        y->applyNiceNumbers();
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

// For 3 bars the sets hold [a,0,0], [0,b,0] and [0,0,c]; stacked, each category shows one bar in
// its own colour. clear() first drops the sets of an earlier call.
void TStatsChartView::ShowBars(QStackedBarSeries* series, const std::vector<StatsBar>& bars) {
    series->clear();
    const auto n = static_cast<qsizetype>(bars.size());
    for (qsizetype i = 0; i < n; ++i) {
        auto* set = new QBarSet(QString::fromStdString(bars[static_cast<std::size_t>(i)].label));
        for (qsizetype j = 0; j < n; ++j)
            set->append(j == i ? bars[static_cast<std::size_t>(i)].mib : 0.0);
        const QColor color = BarColor(static_cast<int>(i));
        set->setColor(color);
        set->setBorderColor(color.darker(130));
        series->append(set);
    }
    series->setBarWidth(0.7);
    // The series is added only once; later calls find it already in this chart.
    if (!series->chart())
        chart()->addSeries(series);
    SetAxes(series, bars);
}

void TStatsChartView::ShowLine(QLineSeries* series, const std::vector<StatsBar>& points) {
    series->clear();
    for (std::size_t i = 0; i < points.size(); ++i)
        series->append(static_cast<double>(i), points[i].mib);
    series->setPointsVisible(false);
    if (!series->chart())
        chart()->addSeries(series);
    SetAxes(series, points);
}

QString TStatsChartView::SliceLegendText(const StatsSlice& slice) {
    // A chart reads its labels as HTML: the feed's title goes in escaped.
    return QString::fromStdString(FormatFixed(slice.percent, 2) + "% ") +
           ChartLabelText(QString::fromStdString(slice.label));
}

// Slices follow the report's order and the same palette as the bars. Labels are hidden on the pie
// and given in the legend instead, and any axes left from an earlier chart are removed.
void TStatsChartView::ShowPie(QPieSeries* series, const std::vector<StatsSlice>& slices) {
    series->clear();
    int n = 0;
    for (const StatsSlice& s : slices)
        series->append(SliceLegendText(s), static_cast<qreal>(s.bytes))->setColor(BarColor(n++));
    series->setLabelsVisible(false);
    series->setPieSize(0.8);
    if (!series->chart())
        chart()->addSeries(series);
    RemoveAxes(chart());
    chart()->legend()->setAlignment(Qt::AlignRight);
    chart()->legend()->show();
}

bool TStatsChartView::ApplyTranslatedText(const QString& propertyPath, const QString& text) {
    // Paths are compared ignoring case; any path other than these two gives false.
    if (propertyPath.compare(QLatin1String("Title.Text"), Qt::CaseInsensitive) == 0) {
        SetTitle(text);
        return true;
    }
    if (propertyPath.compare(QLatin1String("BottomAxis.Title.Caption"), Qt::CaseInsensitive) == 0) {
        SetBottomAxisTitle(text);
        return true;
    }
    return false;
}

} // namespace lumen

#pragma once
// One chart of the statistics view: a chart view that holds its chart, with
// the title and the bottom axis's caption as properties (set in the form's
// .ui, translated as "Title.Text" and "BottomAxis.Title.Caption"). It shows
// the report's bars, points or slices; the user can neither zoom nor pan.
#include <QChartView>
#include <QString>
#include <vector>

#include "core/gui/qt_babel.h"
#include "engine/stats_report.h"

class QLineSeries;
class QPieSeries;
class QStackedBarSeries;

namespace lumen {

class TStatsChartView : public QChartView, public TranslatableComponent {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString BottomAxisTitle READ BottomAxisTitle WRITE SetBottomAxisTitle)
public:
    explicit TStatsChartView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    QString Title() const;
    void SetTitle(const QString& title);
    QString BottomAxisTitle() const { return m_bottomTitle; }
    void SetBottomAxisTitle(const QString& title);

    // One bar per item, each a bar set of its own colour holding its value
    // at its own category and 0 elsewhere; labels below, MiB at the left.
    void ShowBars(QStackedBarSeries* series, const std::vector<StatsBar>& bars);
    // A line through the items' MiB, without point markers.
    void ShowLine(QLineSeries* series, const std::vector<StatsBar>& points);
    // The slices in bytes, the legend on the right with each slice's share.
    void ShowPie(QPieSeries* series, const std::vector<StatsSlice>& slices);

    // The text a slice has in the legend: "12.34% Title", the title escaped
    // (the chart reads it as HTML).
    static QString SliceLegendText(const StatsSlice& slice);
    // The colour of bar n.
    static QColor BarColor(int n);

    bool ApplyTranslatedText(const QString& propertyPath, const QString& text) override;
    std::vector<std::pair<QString, QString>> TranslatedTexts() const override {
        return {{QStringLiteral("Title.Text"), Title()},
                {QStringLiteral("BottomAxis.Title.Caption"), m_bottomTitle}};
    }

private:
    void SetAxes(QAbstractSeries* series, const std::vector<StatsBar>& items);

    QString m_bottomTitle;
};

} // namespace lumen

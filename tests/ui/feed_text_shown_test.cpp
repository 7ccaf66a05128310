// Text from feeds, as every window shows it: never read as rich text (an
// <img src> naming a FIFO would block the window, a device would fill the
// memory; "<Talk>" would vanish and "<b>" turn bold), and never reordered by a
// bidirectional control ("Feed <RLO>fdp.exe" must not show as "Feed
// exe.pdf"). Each place is shown as a user meets it, over a FIFO that reports
// whether anything opened it (test::FifoWatch: it also keeps the test from
// hanging when something does).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMainWindow>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextDocument>
#include <QTreeView>
#include <filesystem>

#include "controls/nw_sorted_list_view.h"
#include "core/gui/shown_text.h"
#include "core/text_container.h"
#include "engine/directory/directory_tree.h"
#include "engine/flooder.h"
#include "engine/import/new_feed.h"
#include "engine/settings_dm.h"
#include "engine/stats_report.h"
#include "engine/status_pump.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/shown_as_user.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/player/fake_media_backend.h"
#include "ui/directory/directory_tree_model.h"
#include "ui/main/status_presenter.h"
#include "ui/main/status_view.h"
#include "ui/player/player_frame.h"
#include "ui/stats/stats_chart_view.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_view.h"
#include "ui/wizard/import_list_model.h"

namespace lumen {
namespace {

const QString kRLO = QString(QChar(0x202E));
const QString kFSI = QString(QChar(0x2068));
const QString kPDI = QString(QChar(0x2069));

// What rich text would show of a text: the text as it stands means it was
// escaped (or taken as plain text).
QString AsRichTextShows(const QString& markup) {
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText();
}

class FeedTextShownTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        fifo = std::make_unique<test::FifoWatch>(tmp / "fifo");
        hostile = QString::fromStdString(fifo->HostileTitle());
    }
    void TearDown() override { EXPECT_FALSE(fifo->Opened()) << "an image was loaded from feed text"; }

    std::unique_ptr<test::FifoWatch> fifo;
    QString hostile;
};

TEST(ShownTextTest, DirectionControlsGoAndIsolatesWrap) {
    const struct {
        QString in, shown;
    } cases[] = {
        {"Feed " + kRLO + "fdp.exe", "Feed fdp.exe"},
        {QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i"), "abcdefghi"},
        // Marks reorder nothing beyond themselves; right-to-left text stays.
        {QString::fromUtf8("\u200Eרדיו\u200F"), QString::fromUtf8("\u200Eרדיו\u200F")},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(c.in), c.shown) << c.in.toStdString();
        EXPECT_EQ(IsolatedText(c.in), kFSI + c.shown + kPDI) << c.in.toStdString();
    }
    EXPECT_EQ(AsRichTextShows(PlainToolTip("<Talk> & <b>x</b>")), "<Talk> & <b>x</b>");
    EXPECT_EQ(PlainToolTip(""), "");
    EXPECT_EQ(ChartLabelText("<Talk> " + kRLO + "&"), "&lt;Talk&gt; &amp;");
}

// The import wizard's list: OPML titles in cells and tool tips.
TEST_F(FeedTextShownTest, ImportListCellsAndToolTips) {
    ImportListModel model;
    model.Replace({TNewFeed{hostile.toStdString(), "http://example.org/" + kRLO.toStdString() + "lmx.rss"}});
    QTreeView view;
    view.setModel(&model);
    view.resize(600, 200);
    view.show();
    for (int column : {0, 1})
        test::RestMouseOn(view, model.index(0, column));
    test::PaintAsShown(view);
    EXPECT_EQ(model.index(0, 0).data().toString(), hostile);
    EXPECT_EQ(AsRichTextShows(model.index(0, 0).data(Qt::ToolTipRole).toString()), hostile);
    EXPECT_EQ(model.index(0, 1).data().toString(), "http://example.org/lmx.rss");
}

// The podcast directory's outline texts.
TEST_F(FeedTextShownTest, DirectoryTreeCellsAndToolTips) {
    DirectoryTree tree;
    tree.Init({{hostile.toStdString(), "http://127.0.0.1:1/list.opml"}});
    DirectoryTreeModel model(tree);
    QTreeView view;
    view.setModel(&model);
    view.resize(400, 200);
    view.show();
    test::RestMouseOn(view, model.index(0, 0));
    test::PaintAsShown(view);
    EXPECT_EQ(model.index(0, 0).data().toString(), hostile);
    EXPECT_EQ(AsRichTextShows(model.index(0, 0).data(Qt::ToolTipRole).toString()), hostile);
}

// The statistics pie: its legend reads every label as HTML.
TEST_F(FeedTextShownTest, StatisticsPieLegend) {
    TStatsChartView chart;
    auto* series = new QPieSeries(&chart);
    StatsSlice talk;
    talk.label = "<Talk>";
    talk.bytes = 10;
    talk.percent = 50;
    StatsSlice bold;
    bold.label = hostile.toStdString();
    bold.bytes = 10;
    bold.percent = 50;
    chart.ShowPie(series, {talk, bold});
    chart.resize(600, 400);
    chart.show();
    test::PaintAsShown(chart);
    const QList<QLegendMarker*> markers = chart.chart()->legend()->markers(series);
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(AsRichTextShows(markers[0]->label()), "50.00% <Talk>");
    EXPECT_EQ(AsRichTextShows(markers[1]->label()), "50.00% " + hostile);
}

// The status bar's mover label names the file being moved.
TEST_F(FeedTextShownTest, StatusBarMoverLabel) {
    QMainWindow window;
    auto* SB = new QStatusBar;
    window.setStatusBar(SB);
    auto* panel = new QWidget;
    window.setCentralWidget(panel);
    auto* MoverLbl = new QLabel(panel);
    auto* MoverPB = new QProgressBar(panel);
    auto* LogMemo = new QPlainTextEdit(panel);
    TNWTextContainer texts{"Texts", MainFormTextsDefaults()};
    TStatusPresenter status{SB, {panel, MoverLbl, MoverPB}, LogMemo, &texts};
    window.show();
    PumpReport report;
    report.mover.moving = true;
    report.mover.currentFile = hostile.toStdString() + kRLO.toStdString() + "3pm.exe";
    status.Show(report);
    test::PaintAsShown(window);
    EXPECT_EQ(MoverLbl->textFormat(), Qt::PlainText);
    EXPECT_EQ(MoverLbl->text(), "Moving " + hostile + "3pm.exe");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(status.Panel(i)->textFormat(), Qt::PlainText) << i;
}

// The main window's lists: titles, podcasts and addresses in their cells.
TEST_F(FeedTextShownTest, DownloadsAndSubscriptionsCells) {
    DownloadsModel downloads;
    TreeView downloadsVT;
    SetUpDownloadsVT(downloadsVT, downloads);
    DownloadNode node;
    node.Title = hostile;
    node.Podcast = "Feed " + kRLO + "fdp.exe";
    node.URL = "http://example.org/" + kRLO + "3pm.exe";
    downloads.AppendRows({node});
    downloadsVT.resize(900, 200);
    downloadsVT.show();
    test::RestMouseOn(downloadsVT, downloadsVT.model()->index(0, DownloadsModel::ColumnTitle));
    test::PaintAsShown(downloadsVT);
    EXPECT_EQ(downloads.index(0, DownloadsModel::ColumnTitle).data().toString(), hostile);
    EXPECT_EQ(downloads.index(0, DownloadsModel::ColumnPodcast).data().toString(), "Feed fdp.exe");
    EXPECT_EQ(downloads.index(0, DownloadsModel::ColumnURL).data().toString(), "http://example.org/3pm.exe");
    // Sorting still sees the stored text.
    EXPECT_EQ(downloads.index(0, DownloadsModel::ColumnPodcast).data(kTreeSortRole).toString(), node.Podcast);
}

// The Player sheet: the podcast column holds the feed's title, the tool tip
// shows it; a file that is no media names itself between isolates.
TEST_F(FeedTextShownTest, PlayerListAndItsLabel) {
    test::ScopedFakeClock clock;
    IsolateEnvironment();
    std::filesystem::create_directories(tmp / "data");
    TSettingsDM settings(tmp / "data");
    std::filesystem::create_directories(tmp / "Podcasts");
    settings.DLPathSetting.SetAsString(tmp / "Podcasts/");
    settings.PlayerRootPathSetting.SetAsString("");
    settings.OtherPlayerSetting.SetAsInteger(3);
    auto builtIn = std::make_shared<test::FakeMediaBackend::State>();
    TPlayerFrame frame;
    PlayerEngines engines;
    engines.builtIn = [&] { return std::make_unique<test::FakeMediaBackend>(builtIn); };
    engines.vlc = [] { return nullptr; };
    frame.SetPlayerEngines(engines);
    frame.Init();
    const std::string notMedia = tmp / ("Podcasts/notes " + kRLO.toStdString() + "txt.exe");
    tmp.WriteFile("Podcasts/notes " + kRLO.toStdString() + "txt.exe", "plain text");
    frame.AddMediaFile(hostile.toStdString(), notMedia);
    frame.resize(800, 400);
    frame.show();
    TNWSortedListView& list = *frame.MediaLV();
    test::RestMouseOn(list, list.model()->index(0, 0));
    test::RestMouseOn(list, list.model()->index(0, 1));
    test::PaintAsShown(frame);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), hostile);
    EXPECT_EQ(list.model()->index(0, 1).data().toString(), "notes txt.exe");

    list.SetSelected(list.Items().front(), true);
    frame.MediaLVDblClick();
    auto* label = frame.findChild<QLabel*>("BrowserLbl");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().startsWith(kFSI + "notes txt.exe" + kPDI)) << label->text().toStdString();
}

} // namespace
} // namespace lumen

#include "core/gui/nw_splitter.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "tests/core/gui/qt_app.h"
#include "tests/support/memory_settings.h"

namespace lumen {
namespace {

class SplitterTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        setting.SetContainer(&store);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        splitter = new TNWSplitter(Qt::Vertical);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        splitter->setSizes({100, 200});
        layout->addWidget(splitter);
        window->resize(300, 400);
    }
    void Show() {
        window->show();
        QCoreApplication::processEvents();
    }

    test::MemorySettings store;
    TNWSettingInteger setting{"State\\Splitters", "EpisodesSplitter", -1};
    std::unique_ptr<QWidget> window;
    TNWSplitter* splitter = nullptr;
};

TEST_F(SplitterTest, MinusOneKeepsTheDesignSizeAndASaveStoresTheActualOne) {
    splitter->SetSetting(&setting, 1);
    Show();
    const QList<int> design = splitter->sizes();
    store.LoadConnectors();
    QCoreApplication::processEvents();
    EXPECT_EQ(splitter->sizes(), design);
    store.Save();
    EXPECT_EQ(setting.AsInteger(), design[1]);
}

TEST_F(SplitterTest, AStoredSizeAppliesAfterTheFirstShow) {
    setting.SetAsInteger(120);
    splitter->SetSetting(&setting, 1);
    store.LoadConnectors(); // before the splitter has its real size
    Show();
    EXPECT_EQ(splitter->sizes().value(1), 120);
    const int total = splitter->sizes().value(0) + 120;

    // Loaded while shown: at once.
    setting.SetAsInteger(90);
    store.LoadConnectors();
    EXPECT_EQ(splitter->sizes(), QList<int>({total - 90, 90}));
    // More than there is gives the pane everything.
    setting.SetAsInteger(100000);
    store.LoadConnectors();
    EXPECT_EQ(splitter->sizes(), QList<int>({0, total}));
}

TEST_F(SplitterTest, ANeverLoadedSplitterLeavesItsSettingAlone) {
    setting.SetAsInteger(77);
    splitter->SetSetting(&setting, 0);
    Show();
    store.Save();
    EXPECT_EQ(setting.AsInteger(), 77);
    EXPECT_NE(splitter->sizes().value(0), 77);

    // Rebinding clears the loaded mark again.
    store.LoadConnectors();
    TNWSettingInteger other{"State\\Splitters", "MediaSplitter", 55};
    other.SetContainer(&store);
    splitter->SetSetting(&other);
    store.Save();
    EXPECT_EQ(other.AsInteger(), 55);
}

TEST_F(SplitterTest, AWindowNeverShownKeepsTheStoredSize) {
    setting.SetAsInteger(150);
    splitter->SetSetting(&setting, 1);
    store.LoadConnectors();
    store.Save();
    EXPECT_EQ(setting.AsInteger(), 150);
}

TEST_F(SplitterTest, ASplitterOnAPageNeverOpenedKeepsNothingStored) {
    // Shown window, but the splitter's page was never opened: no size of its own.
    auto* pages = new QTabWidget;
    pages->addTab(new QWidget, "first");
    auto* hidden = new TNWSplitter(Qt::Vertical);
    hidden->addWidget(new QWidget);
    hidden->addWidget(new QWidget);
    pages->addTab(hidden, "second");
    window->layout()->addWidget(pages);
    hidden->SetSetting(&setting, 0);
    store.LoadConnectors();
    Show();
    store.Save();
    EXPECT_EQ(setting.AsInteger(), -1);
}

// One start of a window with two pages, the splitter on the second; the page
// is opened only when asked. Returns the pane sizes the start ended with.
struct PagedStart {
    QList<int> Run(test::MemorySettings& store, TNWSettingInteger& setting, QSize windowSize, bool openPage,
                   const std::function<void(TNWSplitter&)>& whileOpen = {}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* pages = new QTabWidget;
        pages->addTab(new QWidget, "first");
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        auto* splitter = new TNWSplitter(Qt::Vertical);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        pageLayout->addWidget(splitter);
        pages->addTab(page, "second");
        layout->addWidget(pages);
        // What a splitter made on a page never shown holds: small sizes of no one's choosing.
        splitter->resize(100, 60);
        splitter->setSizes({47, 13});
        splitter->SetSetting(&setting, 0);
        window.resize(windowSize);
        window.show();
        store.LoadConnectors();
        QCoreApplication::processEvents();
        if (openPage) {
            pages->setCurrentIndex(1);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            if (whileOpen)
                whileOpen(*splitter);
        }
        const QList<int> shown = splitter->sizes();
        store.Save();
        return shown;
    }
};

// Starts in which the page is never opened store nothing; a size the user
// chose survives any number of later starts, whether its page opens or not.
TEST_F(SplitterTest, SizesSurviveStartsWithTheirPageNeverOpened) {
    PagedStart start;
    for (int i = 0; i < 3; ++i) {
        start.Run(store, setting, {400, 500}, false);
        EXPECT_EQ(setting.AsInteger(), -1) << "start " << i;
    }
    QList<int> chosen;
    start.Run(store, setting, {400, 500}, true, [&](TNWSplitter& s) {
        const QList<int> now = s.sizes();
        s.setSizes({300, now[0] + now[1] - 300});
        chosen = s.sizes();
    });
    ASSERT_EQ(setting.AsInteger(), chosen[0]);
    for (int i = 0; i < 3; ++i) {
        start.Run(store, setting, {400, 500}, false);
        EXPECT_EQ(setting.AsInteger(), chosen[0]) << "start " << i;
        EXPECT_EQ(start.Run(store, setting, {400, 500}, true), chosen) << "start " << i;
    }
}

// A size stored in a large window keeps its share of a smaller one (a window
// maximised at one start and normal at the next), and the other way round.
TEST_F(SplitterTest, AStoredSizeKeepsItsShareOfAnotherLength) {
    PagedStart start;
    QList<int> big;
    start.Run(store, setting, {600, 1000}, true, [&](TNWSplitter& s) {
        const QList<int> now = s.sizes();
        const int total = now[0] + now[1];
        s.setSizes({total * 3 / 4, total - total * 3 / 4});
        big = s.sizes();
    });
    const double share = static_cast<double>(big[0]) / (big[0] + big[1]);
    const QList<int> small = start.Run(store, setting, {600, 400}, true);
    ASSERT_GT(small[0] + small[1], 0);
    EXPECT_NEAR(static_cast<double>(small[0]) / (small[0] + small[1]), share, 0.02);
    EXPECT_GT(small[1], 50) << "the other pane keeps its share, not two rows";
    const QList<int> again = start.Run(store, setting, {600, 1000}, true);
    EXPECT_NEAR(static_cast<double>(again[0]) / (again[0] + again[1]), share, 0.02);
}

TEST_F(SplitterTest, ASettingFreedWhileBoundIsLetGo) {
    auto owned = std::make_unique<TNWSettingInteger>("State\\Splitters", "X", 40);
    owned->SetContainer(&store);
    splitter->SetSetting(owned.get(), 0);
    store.LoadConnectors();
    owned.reset();
    EXPECT_EQ(splitter->Setting(), nullptr);
    Show();
    store.LoadConnectors();
    store.Save();
}

} // namespace
} // namespace lumen

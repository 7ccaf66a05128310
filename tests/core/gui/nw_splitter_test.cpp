#include "core/gui/nw_splitter.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QVBoxLayout>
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

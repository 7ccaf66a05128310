// The program's own images: its icon, the images of its commands, and how
// the application presents itself to the desktop.
#include "ui/icons/app_icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include "tests/core/gui/qt_app.h"
#include "ui/main/main_actions.h"

namespace lumen {
namespace {

TEST(AppIconsTest, EveryCommandHasAFreedesktopNameAndADrawingOfOurOwn) {
    test::TestApp();
    for (const MainActionSpec& spec : MainActionTable()) {
        const QString name = ActionImageName(QString::fromLatin1(spec.name));
        ASSERT_FALSE(name.isEmpty()) << spec.name;
        EXPECT_TRUE(HasOwnImage(name)) << spec.name << " " << name.toStdString();
        const QIcon icon = ThemeIcon(name);
        ASSERT_FALSE(icon.isNull()) << spec.name;
        for (int size : {16, 24, 32})
            EXPECT_FALSE(icon.pixmap(size, size).isNull()) << spec.name << " " << size;
    }
    EXPECT_TRUE(ActionImageName("NoSuchAction").isEmpty());
    EXPECT_FALSE(HasOwnImage("no-such-image"));
}

// Sets an icon theme for a test and puts the one before back afterwards.
class ScopedIconTheme {
public:
    ScopedIconTheme(const QString& name, const QStringList& searchPaths)
        : m_name(QIcon::themeName()), m_searchPaths(QIcon::themeSearchPaths()) {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(name);
    }
    ~ScopedIconTheme() {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_name);
    }
    ScopedIconTheme(const ScopedIconTheme&) = delete;
    ScopedIconTheme& operator=(const ScopedIconTheme&) = delete;

private:
    QString m_name;
    QStringList m_searchPaths;
};

// Our own drawing, as the resource holds it.
QImage OwnRefreshImage() {
    return QIcon(":/lumenvale/actions/view-refresh.svg").pixmap(24, 24).toImage();
}

TEST(AppIconsTest, WithoutAThemeOurOwnImageStandsIn) {
    test::TestApp();
    const ScopedIconTheme none("lumenvale-test-no-such-theme", QIcon::themeSearchPaths());
    EXPECT_EQ(ThemeIcon("view-refresh").pixmap(24, 24).toImage(), OwnRefreshImage());
}

TEST(AppIconsTest, TheThemesImageComesFirst) {
    test::TestApp();
    if (!QFile::exists("/usr/share/icons/Adwaita/index.theme"))
        GTEST_SKIP() << "needs the Adwaita icon theme in /usr/share/icons, which is not installed here";
    const ScopedIconTheme adwaita("Adwaita", {"/usr/share/icons"});
    EXPECT_EQ(ThemeIcon("view-refresh").name(), "view-refresh");
    EXPECT_NE(ThemeIcon("view-refresh").pixmap(24, 24).toImage(), OwnRefreshImage());
}

// The program's icon in every size a desktop asks for.
TEST(AppIconsTest, TheProgramIcon) {
    test::TestApp();
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size)) << size;
        // Drawn, not blank: the middle is not transparent.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
    }
}

// The desktop learns the program's name, entry and icon; no display name is
// set, since Qt would add it to every window's caption ("Settings — Lumenvale
// 2.1" instead of "Settings").
TEST(AppIconsTest, TheIdentityLeavesTheCaptionsAsTheyAre) {
    test::TestApp();
    const QString name = QCoreApplication::applicationName();
    const QString desktop = QGuiApplication::desktopFileName();
    SetUpProgramIdentity();
    EXPECT_EQ(QCoreApplication::applicationName(), "Lumenvale");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "lumenvale");
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), ProgramIcon().pixmap(32, 32).toImage());
    QDialog dialog;
    EXPECT_EQ(dialog.windowIcon().pixmap(32, 32).toImage(), ProgramIcon().pixmap(32, 32).toImage());
    // Without a display name of its own the application answers its name,
    // whatever that is at the time.
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe");
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(desktop);
    QApplication::setWindowIcon(QIcon());
}

} // namespace
} // namespace lumen

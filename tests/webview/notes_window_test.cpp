// The show-notes window over the main window, both as the program makes them
// over a running engine, with the real browser: the window keeps the main
// window out and closes on Escape wherever the focus is, and a termination
// signal ends the program whatever window is open. Dialogs run in a loop of
// their own as the program runs them (ModalLoopRunner: what QDialog::exec
// does, with a bound). Run under X as well, where the browser joining a
// window makes Qt make that window again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "core/gui/dialog_runner.h"
#include "core/gui/guarded.h"
#include "core/gui/qt_main_thread.h"
#include "core/gui/qt_user_prompt.h"
#include "core/gui/termination_signals.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/shutdown_flag.h"
#include "core/user_prompt.h"
#include "engine/engine.h"
#include "engine/subscriptions.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recent_date.h"
#include "tests/ui/main/test_window_options.h"
#include "tests/webview/browser_fixture.h"
#include "ui/dialogs/view_shownotes_form.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form.h"
#include "ui/main/main_pump.h"
#include "ui/main/main_timers.h"
#include "ui/main/program_window.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

// A bound for the program's answers, never a measure.
constexpr int kBoundMs = 20000;

// Runs each modal dialog in a loop of its own, as QDialog::exec does, until
// it hides (or the bound passes). The first dialog gets the script; a later
// one, opened while the first shows, is counted and sent away.
class ModalLoopRunner : public DialogRunner {
public:
    ModalLoopRunner() { SetDialogRunner(this); }
    ~ModalLoopRunner() override { SetDialogRunner(nullptr); }

    std::function<void(QDialog&)> whileOpen;
    int opened = 0;
    bool timedOut = false;
    int result = -1;

    std::optional<QString> OpenFile(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> SaveFile(QWidget*, const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> PickFolder(QWidget*, const FolderDialogRequest&) override { return std::nullopt; }

    int RunModal(QDialog& dialog) override {
        if (++opened > 1)
            return QDialog::Rejected;
        dialog.setAttribute(Qt::WA_ShowModal, true);
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (whileOpen)
            QTimer::singleShot(0, &dialog, [this, &dialog] { RunGuarded([&] { whileOpen(dialog); }); });
        QEventLoop loop;
        HideWatch watch(loop);
        dialog.installEventFilter(&watch);
        QTimer::singleShot(kBoundMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        if (dialog.isVisible())
            loop.exec();
        dialog.removeEventFilter(&watch);
        dialog.hide();
        result = dialog.result();
        return result;
    }

private:
    struct HideWatch : QObject {
        explicit HideWatch(QEventLoop& l) : loop(l) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide)
                loop.quit();
            return false;
        }
        QEventLoop& loop;
    };
};

class NotesWindowTest : public test::EngineTestBase {
protected:
    void SetUp() override {
        EngineTestBase::SetUp();
        test::TestApp();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(0); // no exec(): the test's own loop is the top
        settings->ShowTipOfDaySetting.SetAsBoolean(false);
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        SetMessagePump(ProcessQtEvents);
        server.ServeBody("/pic.png", test::PngPicture(), "image/png");
        server.ServeBody("/feed.xml",
                         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>"
                         "<item><title>Episode one</title><guid>ep1</guid><pubDate>" +
                             test::RecentRfc822Date() +
                             "</pubDate><description><![CDATA[<p id=\"notes\">What episode one is about</p>"
                             "<img src=\"" +
                             server.Url("/pic.png") + "\">]]></description><enclosure url=\"" +
                             server.Url("/ep1.mp3") +
                             "\" length=\"10\" type=\"audio/mpeg\"/></item></channel></rss>",
                         "application/rss+xml");
    }
    void TearDown() override {
        if (form && !form->ShutdownDone()) {
            form->RequestShutdown();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form->ShutdownDone(); }, kBoundMs));
        }
        program.reset();
        form = nullptr;
        engine.reset();
        SetMessagePump({});
        SetMainThread(nullptr);
        mainThread.reset();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(1);
    }

    // The engine with the feed subscribed, the window over it as the program
    // makes it, and the feed's episode selected on the Podcasts sheet.
    void OpenWindowWithTheEpisodeSelected() {
        engine = std::make_unique<Engine>(*settings, Options());
        program = std::make_unique<ProgramWindow>(test::WindowOptions(*settings));
        form = &program->Form();
        form->FormCreate();
        form->resize(900, 600);
        form->show();
        // The window opens its first sheet shortly after it shows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Pump()->Timers().InitPC.isActive(); }, kBoundMs));

        NewSubscription add;
        add.url = server.Url("/feed.xml");
        add.title = "Loop Show";
        add.initialChoice = 2; // nothing downloaded
        add.probe = false;
        ASSERT_EQ(engine->Subs().Add(add).outcome, AddResult::Added);
        form->PC()->setCurrentIndex(FeedsSheet);
        form->FeedsVT()->selectionModel()->setCurrentIndex(form->FeedsVT()->model()->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->EpisodesVT()->model()->rowCount() == 1; }, kBoundMs));
        form->EpisodesVT()->selectionModel()->setCurrentIndex(form->EpisodesVT()->model()->index(0, 0),
                                                              QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form->Actions()->ViewShownotesAction->isEnabled(); }, kBoundMs));
    }

    // Ctrl+Alt+V as the user presses it in the main window.
    void PressViewShownotes() {
        QApplication::setActiveWindow(form);
        QTest::keyClick(form->windowHandle(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    }

    // The notes window shows its page (loaded, with its picture).
    static bool NotesShown(TViewShownotesForm& notes) {
        QWebEngineView* view = test::EngineView(*notes.WB());
        return view && test::WaitFor([&] {
                   return test::RunInPage(*view, "document.images.length && document.images[0].naturalWidth")
                              .toInt() == 7;
               });
    }

    test::LoopbackHttpServer server;
    std::unique_ptr<QtMainThread> mainThread;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ProgramWindow> program;
    TMainForm* form = nullptr;
};

TEST_F(NotesWindowTest, TheNotesWindowKeepsTheMainWindowOutAndEscapeClosesItFromThePage) {
    ASSERT_NO_FATAL_FAILURE(OpenWindowWithTheEpisodeSelected());
    ModalLoopRunner dialogs;
    bool checked = false;
    dialogs.whileOpen = [&](QDialog& dialog) {
        auto& notes = dynamic_cast<TViewShownotesForm&>(dialog);
        ASSERT_TRUE(NotesShown(notes));
        EXPECT_EQ(QApplication::activeModalWidget(), &notes);

        // Ctrl+Alt+V in the main window and a click on its Downloads tab
        // reach nothing.
        PressViewShownotes();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.opened, 1) << "a second notes window opened";
        QTabBar* tabs = form->PC()->tabBar();
        const QPoint tab = tabs->mapTo(form, tabs->tabRect(DownloadsSheet).center());
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, tab);
        EXPECT_EQ(form->PC()->currentIndex(), FeedsSheet);

        // Escape closes it with the focus in the page.
        QApplication::setActiveWindow(&notes);
        QWebEngineView& view = *test::EngineView(*notes.WB());
        test::ClickElement(view, "#notes");
        ASSERT_TRUE(test::WaitFor([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == &view || view.isAncestorOf(focus));
        }));
        checked = true;
        QTest::keyClick(notes.windowHandle(), Qt::Key_Escape);
    };
    PressViewShownotes();
    ASSERT_EQ(dialogs.opened, 1);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(dialogs.timedOut) << "Escape did not close the notes window";
    EXPECT_EQ(dialogs.result, QDialog::Rejected);
}

enum class OpenWindow { Notes, Settings, MessageBox };

struct SignalCase {
    OpenWindow window;
    int signalNumber;
};

std::ostream& operator<<(std::ostream& os, const SignalCase& c) {
    const char* names[] = {"notes", "settings", "message box"};
    return os << names[static_cast<int>(c.window)] << " and signal " << c.signalNumber;
}

class TerminationWithAWindowOpenTest : public NotesWindowTest,
                                       public ::testing::WithParamInterface<SignalCase> {};

// The program's road: the signal through the self-pipe to the window's
// shutdown request, which sends the open window away and saves everything.
TEST_P(TerminationWithAWindowOpenTest, TheSignalEndsTheProgramWithTheWindowOpen) {
    const SignalCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenWindowWithTheEpisodeSelected());
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, form,
                     [this] { form->RequestShutdown(); });
    ModalLoopRunner dialogs;
    QtUserPrompt prompt(true);
    SetUserPrompt(&prompt);
    bool raised = false;
    const auto raiseWhenShown = [&](QWidget& window, const std::function<bool()>& shown) {
        ASSERT_TRUE(test::WaitFor([&] { return window.isVisible() && shown(); }));
        // What the shutdown saves is written afresh.
        ASSERT_EQ(::unlink((tmp / "data/settings.xml").c_str()) == 0 || errno == ENOENT, true);
        raised = true;
        std::raise(c.signalNumber);
    };
    dialogs.whileOpen = [&](QDialog& dialog) {
        if (c.window == OpenWindow::Notes)
            raiseWhenShown(dialog, [&] { return NotesShown(dynamic_cast<TViewShownotesForm&>(dialog)); });
        else
            raiseWhenShown(dialog, [] { return true; });
    };
    // The message box runs its own loop; the bound sends it away if the
    // program does not.
    bool boxTimedOut = false;
    QTimer boxBound;
    boxBound.setSingleShot(true);
    QObject::connect(&boxBound, &QTimer::timeout, [&] {
        boxTimedOut = true;
        if (QWidget* box = QApplication::activeModalWidget())
            box->hide();
    });

    switch (c.window) {
    case OpenWindow::Notes:
        PressViewShownotes();
        break;
    case OpenWindow::Settings:
        form->Actions()->SettingsAction->trigger();
        break;
    case OpenWindow::MessageBox:
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(box, nullptr);
                raiseWhenShown(*box, [] { return true; });
            });
        });
        boxBound.start(kBoundMs);
        RunGuarded([] { GetUserPrompt().MessageBox("Go on?", "Confirm", MB_YESNO | MB_ICONQUESTION); });
        break;
    }
    SetUserPrompt(nullptr);
    EXPECT_TRUE(raised);
    EXPECT_FALSE(dialogs.timedOut || boxTimedOut) << "the window stayed open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ShutdownDone(); }, kBoundMs));
    EXPECT_TRUE(tmp.Exists("data/settings.xml"));
}

INSTANTIATE_TEST_SUITE_P(EachWindow, TerminationWithAWindowOpenTest,
                         ::testing::Values(SignalCase{OpenWindow::Notes, SIGTERM},
                                           SignalCase{OpenWindow::Notes, SIGHUP},
                                           SignalCase{OpenWindow::Settings, SIGINT},
                                           SignalCase{OpenWindow::MessageBox, SIGTERM}));

} // namespace
} // namespace lumen

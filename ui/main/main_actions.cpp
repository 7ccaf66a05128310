// The main window's commands, and where they show: the action table, the
// actions made from it and connected to their handlers, the menus, tool bars,
// tree pop-ups and tray menu filled with them, the sheet switching (PCChange),
// and the File menu's Exit and Export. Subscribing and the subscriptions'
// commands are in main_actions_subscriptions.cpp, the episodes' and
// downloads' commands in main_actions_episodes.cpp.
#include "ui/main/main_actions.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <initializer_list>
#include <iterator>

#include "core/message_pump.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "ui/guarded.h"
#include "ui/icons/app_icons.h"
#include "ui/opml_export_action.h"
#include "ui/trees/tree_view.h"

namespace lumen {

namespace {

// The rows must stay in the order of the targets array in the constructor, which hands out the
// made actions by position: a row moved here without its target there gives a member another
// command's action. A hint such as "Check all|Checks all feeds for new episodes" becomes the tool
// tip "Check all" and the status tip after the bar; an empty category, as on OpenAction, puts the
// action in no menu category.
const std::vector<MainActionSpec> kActions = {
    {"ExitAction", "File", "E&xit", "", nullptr, -1},
    {"ExportOPMLAction", "File", "&Export podcasts to OPML", "", nullptr, -1},
    {"ViewDownloadsAction", "View", "&Downloads", "", nullptr, -1},
    {"ViewSubscriptionsAction", "View", "&Subscriptions", "", nullptr, -1},
    {"ViewPlayerAction", "View", "&Player", "", nullptr, -1},
    {"ViewDirectoryAction", "View", "&Directory", "", nullptr, -1},
    {"CheckAllAction", "Tools", "&Check all", "F5", "Check all|Checks all feeds for new episodes", -1},
    {"CheckSelectedAction", "Feeds", "Check &selected", "",
     "Check selected|Checks the selected feed for new episodes", FeedsSheet},
    {"AddFeedAction", "Feeds", "&Add a feed", "Ctrl+N", "Add feed|Adds a new podcast feed", -1},
    {"DeleteFeedAction", "Feeds", "&Delete feed", "Ctrl+D",
     "Delete feed|Deletes the selected podcast feed from the list", FeedsSheet},
    {"FeedPropertiesAction", "Feeds", "&Feed properties", "Ctrl+Alt+Return",
     "Feed properties|Shows and lets you change properties for the selected feed", FeedsSheet},
    {"ImportFeedsAction", "Feeds", "&Import podcast feeds", "Ctrl+I",
     "Import podcasts|Import podcasts from a local or online OPML file, your Podshow account or a Juice "
     "favorites file",
     -1},
    {"ViewShownotesAction", "Feeds", "&View shownotes", "Ctrl+Alt+V",
     "View shownotes|Shows the shownotes for the selected episode", FeedsSheet},
    {"DownloadNowAction", "Feeds", "&Download now", "", nullptr, FeedsSheet},
    {"CopyEpisodeURLAction", "Feeds", "&Copy URL to clipboard", "", nullptr, FeedsSheet},
    {"OpenEpisodeAction", "Feeds", "&Open URL in browser", "", nullptr, FeedsSheet},
    {"CancelDownloadsAction", "Downloads", "&Cancel downloads", "Ctrl+Alt+D",
     "Cancel downloads|Cancels the selected downloads", DownloadsSheet},
    {"CopyDownloadURLAction", "Downloads", "C&opy URL to clipboard", "", nullptr, DownloadsSheet},
    {"OpenDownloadEpisodeAction", "Downloads", "O&pen URL in browser", "", nullptr, DownloadsSheet},
    {"DownloadsViewShownotesAction", "Downloads", "&View shownotes", "Ctrl+Alt+V",
     "View shownotes|Shows the shownotes for the selected episode", DownloadsSheet},
    {"AddFeedFromDirectoryAction", "Directory", "&Subscribe", "",
     "Subscribe|Add the selected podcast to your subscriptions", DirSheet},
    // The player page gives the player actions the same shortcuts again.
    {"PlayAction", "Player", "&Play", "Space", nullptr, PlayerSheet},
    {"PlayerMoveToLibraryAction", "Player", "&Move to library", "Ctrl+L", nullptr, PlayerSheet},
    {"PlayerMoveToPortableAction", "Player", "&Move to portable player", "Ctrl+P", nullptr, PlayerSheet},
    {"PlayerDeleteAction", "Player", "&Delete", "Ctrl+D", nullptr, PlayerSheet},
    {"SettingsAction", "Tools", "&Settings", "", nullptr, -1},
    {"StatisticsAction", "Tools", "&Statistics", "", "Statistics|View download statistics", -1},
    {"HelpContentsAction", "Help", "&Contents", "F1", nullptr, -1},
    {"HelpAboutAction", "Help", "&About Lumenvale", "", nullptr, -1},
    {"ShowTipAction", "Help", "&Tip of the day", "", nullptr, -1},
    {"OpenAction", "", "&Open Lumenvale", "", nullptr, -1},
};

// A menu of the window, by its object name.
QMenu* FindMenu(QMainWindow& window, const char* name) {
    // findChild searches every descendant of the window, not only its direct children; nullptr
    // comes back when no menu has the name, and each caller skips that case.
    return window.findChild<QMenu*>(QString::fromLatin1(name));
}

// Fills a menu or a bar: nullptr stands for a separator.
template <class Target> void Fill(Target* target, std::initializer_list<QAction*> actions) {
    // A missing menu or bar is skipped, so a window without it still builds.
    if (!target)
        return;
    // Clearing first makes a second fill replace the entries instead of adding to them.
    target->clear();
    for (QAction* action : actions) {
        if (action)
            target->addAction(action);
        else
            target->addSeparator();
    }
}

void SetMenuVisible(QMainWindow& window, const char* name, bool visible) {
    // Hides the menu's entry in the menu bar; the menu and its actions stay, so their shortcuts on
    // the window still work.
    if (QMenu* menu = FindMenu(window, name))
        menu->menuAction()->setVisible(visible);
}

void SetBarVisible(QMainWindow& window, const char* name, bool visible) {
    if (auto* bar = window.findChild<QToolBar*>(QString::fromLatin1(name)))
        bar->setVisible(visible);
}

} // namespace

// The same table the constructor makes its actions from, in the same order.
const std::vector<MainActionSpec>& MainActionTable() {
    return kActions;
}

// The QObject parent is the window, so the window's destruction ends this object too.
TMainActions::TMainActions(QMainWindow& window, MainActionsHost& host)
    : QObject(&window), m_window(window), m_host(host),
      // The feed is read on a thread of its own while the window goes on.
      m_notes([](const std::string& url) {
          // Stays null when the read gives nothing, and the caller receives that null.
          std::shared_ptr<const TRSSItemList> items;
          // The work captures items by reference, so RunWhilePumping has to return only after the
          // read has finished.
          RunWhilePumping([&] { items = ReadFeedItems(url); });
          return items;
      }) {
    setObjectName(QStringLiteral("ActionList1"));
    QAction** targets[] = {
        &ExitAction,
        &ExportOPMLAction,
        &ViewDownloadsAction,
        &ViewSubscriptionsAction,
        &ViewPlayerAction,
        &ViewDirectoryAction,
        &CheckAllAction,
        &CheckSelectedAction,
        &AddFeedAction,
        &DeleteFeedAction,
        &FeedPropertiesAction,
        &ImportFeedsAction,
        &ViewShownotesAction,
        &DownloadNowAction,
        &CopyEpisodeURLAction,
        &OpenEpisodeAction,
        &CancelDownloadsAction,
        &CopyDownloadURLAction,
        &OpenDownloadEpisodeAction,
        &DownloadsViewShownotesAction,
        &AddFeedFromDirectoryAction,
        &PlayAction,
        &PlayerMoveToLibraryAction,
        &PlayerMoveToPortableAction,
        &PlayerDeleteAction,
        &SettingsAction,
        &StatisticsAction,
        &HelpContentsAction,
        &HelpAboutAction,
        &ShowTipAction,
        &OpenAction,
    };
    // Counts only the targets; kActions must hold exactly as many rows in the same order, since
    // the loop below indexes targets with the row's position.
    static_assert(std::size(targets) == 31);
    std::size_t i = 0;
    for (const MainActionSpec& spec : kActions)
        *targets[i++] = MakeAction(spec);

    // Return and the keypad's Enter are both "Enter".
    FeedPropertiesAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return),
                                        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Enter)});
    // Made, filled into the Help menu and connected like the others, but disabled and hidden, so
    // nothing shows or runs it.
    ShowTipAction->setEnabled(false);
    ShowTipAction->setVisible(false);

    // A QActionGroup is exclusive by default: checking one View action unchecks the other three,
    // so PCChange's setChecked calls leave exactly one checked.
    auto* views = new QActionGroup(this);
    for (QAction* view :
         {ViewDownloadsAction, ViewSubscriptionsAction, ViewPlayerAction, ViewDirectoryAction}) {
        view->setCheckable(true);
        views->addAction(view);
    }

    Connect(ExitAction, &TMainActions::ExitActionExecute);
    Connect(ExportOPMLAction, &TMainActions::ExportOPMLActionExecute);
    const std::pair<QAction*, int> sheets[] = {{ViewDownloadsAction, DownloadsSheet},
                                               {ViewSubscriptionsAction, FeedsSheet},
                                               {ViewPlayerAction, PlayerSheet},
                                               {ViewDirectoryAction, DirSheet}};
    // The init-capture copies the sheet, since C++17 cannot capture a structured binding by name.
    for (const auto& [action, sheet] : sheets)
        Connect(action, [this, sheet = sheet] {
            // Must come before PCChange, which reads the sheet back from the host.
            m_host.SetCurrentSheet(sheet);
            PCChange();
        });
    Connect(CheckAllAction, &TMainActions::CheckAllActionExecute);
    Connect(CheckSelectedAction, &TMainActions::CheckSelectedActionExecute);
    Connect(AddFeedAction, &TMainActions::AddFeedActionExecute);
    Connect(DeleteFeedAction, &TMainActions::DeleteFeedActionExecute);
    Connect(FeedPropertiesAction, &TMainActions::FeedPropertiesActionExecute);
    // Commands that need only the window or the engine go straight to the host, with no handler of
    // this class.
    Connect(ImportFeedsAction, [this] { m_host.RunImportWizard(); });
    Connect(ViewShownotesAction, &TMainActions::ViewShownotesActionExecute);
    Connect(DownloadNowAction, &TMainActions::DownloadNowActionExecute);
    Connect(CopyEpisodeURLAction, &TMainActions::CopyEpisodeURLActionExecute);
    Connect(OpenEpisodeAction, &TMainActions::OpenEpisodeActionExecute);
    Connect(CancelDownloadsAction, &TMainActions::CancelDownloadsActionExecute);
    Connect(CopyDownloadURLAction, &TMainActions::CopyDownloadURLActionExecute);
    Connect(OpenDownloadEpisodeAction, &TMainActions::OpenDownloadEpisodeActionExecute);
    Connect(DownloadsViewShownotesAction, &TMainActions::DownloadsViewShownotesActionExecute);
    Connect(AddFeedFromDirectoryAction, [this] { m_host.SubscribeFromDirectory(); });
    Connect(PlayAction, [this] { m_host.RunPlayerCommand(PlayerCommand::Play); });
    Connect(PlayerMoveToLibraryAction, [this] { m_host.RunPlayerCommand(PlayerCommand::MoveToLibrary); });
    Connect(PlayerMoveToPortableAction, [this] { m_host.RunPlayerCommand(PlayerCommand::MoveToPortable); });
    Connect(PlayerDeleteAction, [this] { m_host.RunPlayerCommand(PlayerCommand::Delete); });
    Connect(SettingsAction, [this] { m_host.ShowSettings(); });
    Connect(StatisticsAction, [this] { m_host.ShowStatistics(); });
    Connect(HelpContentsAction, [this] { m_host.ShowHelpContents(); });
    Connect(HelpAboutAction, [this] { m_host.ShowAbout(); });
    Connect(ShowTipAction, [this] { m_host.ShowTipOfTheDay(); });
    Connect(OpenAction, [this] { m_host.RestoreFromTray(); });

    // Each fill reads the action members, so they must run after the loop above has set them.
    FillMenus();
    FillToolBars();
    FillPopups();
}

TMainActions::~TMainActions() = default;

QAction* TMainActions::MakeAction(const MainActionSpec& spec) {
    // Owned by the window, not by a menu or bar, so clearing a menu or bar never deletes it.
    auto* action = new QAction(QString::fromUtf8(spec.caption), &m_window);
    action->setObjectName(QString::fromLatin1(spec.name));
    // The row's category string rides along as a dynamic property of the action.
    action->setProperty("category", QString::fromLatin1(spec.category));
    // The desktop theme's image, else our own: a bar never shows a bare text.
    const QString image = ActionImageName(action->objectName());
    // An empty name leaves the action without an icon.
    if (!image.isEmpty())
        action->setIcon(ThemeIcon(image));
    // The shortcut must never be nullptr, only "", since it is read without a null check;
    // PortableText reads names such as "Ctrl+Alt+Return" the same on every platform.
    if (*spec.shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut), QKeySequence::PortableText));
    if (spec.hint) {
        const QString hint = QString::fromUtf8(spec.hint);
        // Text after the first '|' is the status tip; a hint with no '|' gets that whole text as
        // tool tip and an empty status tip.
        action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        action->setStatusTip(hint.section(QLatin1Char('|'), 1));
    }
    // On the window itself, so the shortcut works while no bar shows it.
    m_window.addAction(action);
    // Kept in table order; Action and Actions read this list.
    m_actions.push_back(action);
    return action;
}

void TMainActions::Connect(QAction* action, void (TMainActions::*handler)()) {
    // Member handlers go through the same guarded path as the lambdas.
    Connect(action, [this, handler] { (this->*handler)(); });
}

void TMainActions::Connect(QAction* action, std::function<void()> handler) {
    // With this as context, the connection ends when this object is destroyed; RunGuarded keeps a
    // failing handler from reaching the event loop.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { RunGuarded(handler); });
}

QAction* TMainActions::Action(const QString& name) const {
    // A linear scan over the table's actions, whose names are all different, so the first match is
    // the only one.
    for (QAction* action : m_actions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TMainActions::FillMenus() {
    Fill(FindMenu(m_window, "FileMenu"), {ExportOPMLAction, nullptr, ExitAction});
    Fill(FindMenu(m_window, "ViewMenu"),
         {ViewDownloadsAction, ViewSubscriptionsAction, ViewPlayerAction, ViewDirectoryAction});
    Fill(FindMenu(m_window, "DownloadsMenu"), {CancelDownloadsAction});
    Fill(FindMenu(m_window, "FeedsMenu"), {CheckSelectedAction, nullptr, AddFeedAction, DeleteFeedAction,
                                           FeedPropertiesAction, nullptr, ImportFeedsAction});
    Fill(FindMenu(m_window, "DirectoryMenu"), {AddFeedFromDirectoryAction});
    // Fill clears the menu, so the language menu and Settings are appended only after it: Check
    // all, separator, Statistics, separator, the language menu, Settings.
    if (QMenu* tools = FindMenu(m_window, "ToolsMenu")) {
        Fill(tools, {CheckAllAction, nullptr, StatisticsAction, nullptr});
        // The language menu is the window's; it keeps its place above Settings.
        if (QMenu* lang = FindMenu(m_window, "LangMenu"))
            tools->addMenu(lang);
        tools->addAction(SettingsAction);
    }
    Fill(FindMenu(m_window, "HelpMenu"), {HelpContentsAction, ShowTipAction, nullptr, HelpAboutAction});
    // The tray menu reuses the window's actions, so a command behaves the same from the tray as
    // from the window.
    Fill(FindMenu(m_window, "TrayPopup"), {CheckAllAction, nullptr, OpenAction, nullptr, AddFeedAction,
                                           nullptr, SettingsAction, nullptr, ExitAction});
}

void TMainActions::FillToolBars() {
    auto bar = [this](const char* name) { return m_window.findChild<QToolBar*>(QString::fromLatin1(name)); };
    Fill(bar("GeneralTB"), {CheckAllAction});
    Fill(bar("FeedsTB"), {CheckAllAction, nullptr, CheckSelectedAction, nullptr, AddFeedAction,
                          DeleteFeedAction, nullptr, FeedPropertiesAction, nullptr, ImportFeedsAction});
    Fill(bar("DirectoryTB"), {CheckAllAction, nullptr, AddFeedFromDirectoryAction});
    Fill(bar("DownloadsTB"), {CheckAllAction, nullptr, CancelDownloadsAction});
    // Each of the four bars gets 24 by 24 pixel icons; a missing bar is skipped.
    for (const char* name : {"GeneralTB", "FeedsTB", "DirectoryTB", "DownloadsTB"})
        if (QToolBar* toolBar = bar(name))
            toolBar->setIconSize(QSize(24, 24));
}

// Assigns the popup members before anything reads them; each popup either comes from the window or
// is made here.
void TMainActions::FillPopups() {
    DownloadsPopup = FindOrMakePopup("DownloadsPopup");
    FeedsPopup = FindOrMakePopup("FeedsPopup");
    EpisodesPopup = FindOrMakePopup("EpisodesPopup");
    Fill(DownloadsPopup, {CancelDownloadsAction, nullptr, DownloadsViewShownotesAction, nullptr,
                          CopyDownloadURLAction, OpenDownloadEpisodeAction});
    Fill(FeedsPopup, {AddFeedAction, DeleteFeedAction, nullptr, FeedPropertiesAction});
    Fill(EpisodesPopup,
         {DownloadNowAction, nullptr, ViewShownotesAction, nullptr, CopyEpisodeURLAction, OpenEpisodeAction});
    ShowPopupOn("DownloadsVT", DownloadsPopup);
    ShowPopupOn("FeedsVT", FeedsPopup);
    ShowPopupOn("EpisodesVT", EpisodesPopup);

    // FeedsVT's double click and Enter edit the subscription.
    if (auto* feeds = m_window.findChild<TreeView*>(QStringLiteral("FeedsVT"))) {
        feeds->SetEnterRunsDoubleClick(true);
        connect(feeds, &TreeView::doubleClickAction, FeedPropertiesAction, &QAction::trigger);
    }
}

QMenu* TMainActions::FindOrMakePopup(const char* name) {
    if (auto* popup = m_window.findChild<QMenu*>(QString::fromLatin1(name)))
        return popup;
    // Parented to the window, so the window owns it and a later lookup by the same name finds it.
    auto* popup = new QMenu(&m_window);
    popup->setObjectName(QString::fromLatin1(name));
    return popup;
}

void TMainActions::ShowPopupOn(const char* treeName, QMenu* popup) {
    // A tree the window lacks gets no popup.
    auto* tree = m_window.findChild<QWidget*>(QString::fromLatin1(treeName));
    if (!tree)
        return;
    // Without this policy the widget never emits customContextMenuRequested.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // With popup as context, the connection ends when the popup is destroyed.
    connect(tree, &QWidget::customContextMenuRequested, popup, [tree, popup](const QPoint& pos) {
        // Scroll areas report the position in their viewport.
        auto* area = qobject_cast<QAbstractScrollArea*>(tree);
        // A scroll area reports pos in its viewport's coordinates, so mapping from the tree's
        // frame would offset the popup by the frame and headers.
        popup->popup((area ? area->viewport() : tree)->mapToGlobal(pos));
    });
}

std::string TMainActions::Text(DataTextId id) const {
    // The message in the user's language, by its id in the database's text table.
    return m_host.Database().Texts[id];
}

// ---- the sheets

void TMainActions::PCChange() {
    // The host's sheet, which a View action has set just before, or which the page control
    // reports.
    const int sheet = m_host.CurrentSheet();
    ViewDownloadsAction->setChecked(sheet == DownloadsSheet);
    ViewSubscriptionsAction->setChecked(sheet == FeedsSheet);
    ViewPlayerAction->setChecked(sheet == PlayerSheet);
    ViewDirectoryAction->setChecked(sheet == DirSheet);

    // The general bar shows on every sheet that has no bar of its own: on the player sheet (2) and
    // the log sheet (4) it is visible, on sheets 0, 1 and 3 it is hidden.
    SetBarVisible(m_window, "GeneralTB", sheet != DirSheet && sheet != FeedsSheet && sheet != DownloadsSheet);
    SetBarVisible(m_window, "FeedsTB", sheet == FeedsSheet);
    SetMenuVisible(m_window, "FeedsMenu", sheet == FeedsSheet);
    SetBarVisible(m_window, "DirectoryTB", sheet == DirSheet);
    SetMenuVisible(m_window, "DirectoryMenu", sheet == DirSheet);
    SetBarVisible(m_window, "DownloadsTB", sheet == DownloadsSheet);
    SetMenuVisible(m_window, "DownloadsMenu", sheet == DownloadsSheet);
    // Runs after the bars and menus change, so the host sees the visibility of the new sheet.
    m_host.UpdateMenuButtons();

    auto* downloads = m_window.findChild<QWidget*>(QStringLiteral("DownloadsVT"));
    auto* feeds = m_window.findChild<QWidget*>(QStringLiteral("FeedsVT"));
    auto* episodes = m_window.findChild<QWidget*>(QStringLiteral("EpisodesVT"));
    // The Downloads sheet always takes the focus to its tree; the player, directory and log sheets
    // leave the focus where it was.
    if (sheet == DownloadsSheet && downloads) {
        downloads->setFocus();
    } else if (sheet == FeedsSheet && feeds) {
        // A focus already in the feeds or episodes tree stays put, so switching to that sheet does
        // not pull it off the episodes list.
        QWidget* focus = m_window.focusWidget();
        if (focus != feeds && (!episodes || focus != episodes))
            feeds->setFocus();
    }
}

// ---- the File menu

void TMainActions::ExitActionExecute() {
    // Asks only while the engine is busy; any answer but Yes, including closing the box, keeps the
    // program running, and an idle engine shuts down with no question.
    if (m_host.Pump().EngineBusy() &&
        GetUserPrompt().MessageBox(Text(DataTextId::BusyCloseAnyway), Text(DataTextId::Error),
                                   MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // A request, not an immediate exit; the host does the shutdown.
    m_host.RequestShutdown();
}

void TMainActions::ExportOPMLActionExecute() {
    // The export gets the window as its parent.
    ExportOPML(&m_window);
}

} // namespace lumen

// The program's own icon and the images of its commands, from the desktop's
// icon theme or our own drawings.
#include "ui/icons/app_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>

// Resources of a static library are registered by hand.
static void InitIconResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this global function.
    Q_INIT_RESOURCE(icons);
}

namespace lumen {

namespace {

const char* const kProgramIcon = ":/lumenvale/lumenvale.svg";

void EnsureResources() {
    // A function-local static runs InitIconResources once; every later call only reads the flag.
    static const bool done = (InitIconResources(), true);
    (void)done;
}

QString OwnImageFile(const QString& name) {
    // For example, "list-add" gives ":/lumenvale/actions/list-add.svg".
    return QStringLiteral(":/lumenvale/actions/") + name + QStringLiteral(".svg");
}

const QHash<QString, QString>& ActionImages() {
    // Several actions share an image name, such as edit-copy and web-browser. OpenAction maps to
    // "lumenvale", the program's own icon.
    static const QHash<QString, QString> images = {
        {"ExitAction", "application-exit"},
        {"ExportOPMLAction", "document-export"},
        {"ViewDownloadsAction", "folder-download"},
        {"ViewSubscriptionsAction", "application-rss+xml"},
        {"ViewPlayerAction", "multimedia-player"},
        {"ViewDirectoryAction", "system-search"},
        {"CheckAllAction", "view-refresh"},
        {"CheckSelectedAction", "mail-send-receive"},
        {"AddFeedAction", "list-add"},
        {"DeleteFeedAction", "list-remove"},
        {"FeedPropertiesAction", "document-properties"},
        {"ImportFeedsAction", "document-import"},
        {"ViewShownotesAction", "text-x-generic"},
        {"DownloadNowAction", "go-down"},
        {"CopyEpisodeURLAction", "edit-copy"},
        {"OpenEpisodeAction", "web-browser"},
        {"CancelDownloadsAction", "process-stop"},
        {"CopyDownloadURLAction", "edit-copy"},
        {"OpenDownloadEpisodeAction", "web-browser"},
        {"DownloadsViewShownotesAction", "text-x-generic"},
        {"AddFeedFromDirectoryAction", "list-add"},
        {"PlayAction", "media-playback-start"},
        {"PlayerMoveToLibraryAction", "folder-music"},
        {"PlayerMoveToPortableAction", "drive-removable-media"},
        {"PlayerDeleteAction", "edit-delete"},
        {"SettingsAction", "preferences-system"},
        {"StatisticsAction", "utilities-system-monitor"},
        {"HelpContentsAction", "help-contents"},
        {"HelpAboutAction", "help-about"},
        {"ShowTipAction", "dialog-information"},
        {"OpenAction", "lumenvale"},
    };
    return images;
}

} // namespace

void SetUpProgramIdentity() {
    QGuiApplication::setApplicationName(QStringLiteral("Lumenvale"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumenvale"));
    // The icon set here is shared by every window that sets none of its own.
    QGuiApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon() {
    EnsureResources();
    return QIcon(QString::fromLatin1(kProgramIcon));
}

bool HasOwnImage(const QString& name) {
    EnsureResources();
    // "lumenvale" counts as ours with no file check, because it lives at kProgramIcon and not
    // under actions/.
    return name == QLatin1String("lumenvale") || QFile::exists(OwnImageFile(name));
}

QIcon ThemeIcon(const QString& name) {
    EnsureResources();
    const QIcon own = name == QLatin1String("lumenvale") ? ProgramIcon() : QIcon(OwnImageFile(name));
    // The theme's image comes first; our drawing is only the fallback.
    return QIcon::fromTheme(name, own);
}

QString ActionImageName(const QString& actionName) {
    // An unknown action gets an empty string from value().
    return ActionImages().value(actionName);
}

} // namespace lumen

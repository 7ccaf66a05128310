#pragma once
// The program's images: its own icon (window, notification area, the desktop
// entry's "lumenvale"), and the images of its commands, taken from the
// desktop's icon theme by their freedesktop names, with a drawing of our own
// where the theme has none, so a tool bar never shows a bare text.
#include <QIcon>
#include <QString>

namespace lumen {

// The application's name ("Lumenvale", also the window class), its desktop
// entry ("lumenvale") and its icon for every window. No display name is set:
// Qt would append it to every window's caption, and the captions of the
// dialogs are their own ("Settings", not "Settings — Lumenvale 2.1").
void SetUpProgramIdentity();

// The program's icon (our own drawing; the installed copy in the hicolor
// theme is the same file).
QIcon ProgramIcon();

// The theme's image of a freedesktop icon name, else our own. Every name of
// ActionImageName has our own drawing (HasOwnImage).
QIcon ThemeIcon(const QString& name);
bool HasOwnImage(const QString& name);

// The freedesktop icon name of a main-window command, by the action's object
// name ("CheckAllAction" -> "view-refresh"); empty for an unknown action.
QString ActionImageName(const QString& actionName);

} // namespace lumen

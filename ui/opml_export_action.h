#pragma once
// The export of the subscriptions to an OPML file, as the main window's
// export action runs it: the save dialog (through the dialog runner), the
// file (engine/opml_export.h), then the notice "The OPML file has now been
// generated". A cancelled dialog does nothing. A failed write throws
// TNWException and shows nothing; the old file, if any, stays as it was.
#include <QWidget>

namespace lumen {

// True when a file was written.
bool ExportOPML(QWidget* parent);

} // namespace lumen

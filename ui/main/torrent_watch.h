#pragma once
// The watch on the BitTorrent client's finished-files folder: a burst of
// changes (a client writes a file in many steps, creates folders, renames)
// becomes one scan, run when the folder has been quiet for the delay.
//
//   m_torrentWatch.Setup(active, folder);      // again after the settings dialog
//   connect(&m_torrentWatch, &TorrentWatch::scanDue, ...);
#include <QObject>
#include <QTimer>
#include <string>

#include "platform/folder_watcher.h"

class QSocketNotifier;

namespace lumen {

class TorrentWatch : public QObject {
    Q_OBJECT

public:
    explicit TorrentWatch(QObject* parent = nullptr, int quietMs = 1000);
    ~TorrentWatch() override;

    // Off when active is false or folder is empty; otherwise watches folder
    // (a folder that cannot be watched is logged and nothing is watched).
    void Setup(bool active, const std::string& folder);
    // Off, and a scan that was due is dropped.
    void Stop();
    bool Active() const { return m_watcher.Active(); }
    const std::string& Folder() const { return m_watcher.Folder(); }

signals:
    void scanDue();

private:
    void OnReadable();

    FolderWatcher m_watcher;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_quiet;
};

} // namespace lumen

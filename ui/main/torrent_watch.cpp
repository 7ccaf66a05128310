// The watch on the BitTorrent client's finished-files folder: a burst of
// changes becomes one scan once the folder has been quiet.
#include "ui/main/torrent_watch.h"

#include <QSocketNotifier>

#include "core/log_sink.h"

namespace lumen {

TorrentWatch::TorrentWatch(QObject* parent, int quietMs) : QObject(parent) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, &TorrentWatch::scanDue);
}

TorrentWatch::~TorrentWatch() {
    Stop();
}

void TorrentWatch::Setup(bool active, const std::string& folder) {
    Stop();
    if (!active || folder.empty())
        return;
    if (!m_watcher.Start(folder)) {
        LogValues({"Torrent folder cannot be watched", folder});
        return;
    }
    m_notifier = new QSocketNotifier(m_watcher.Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

void TorrentWatch::Stop() {
    m_quiet.stop();
    delete m_notifier;
    m_notifier = nullptr;
    m_watcher.Stop();
}

void TorrentWatch::OnReadable() {
    // Every change restarts the wait: the scan runs once the burst is over.
    if (m_watcher.ReadEvents())
        m_quiet.start();
}

} // namespace lumen

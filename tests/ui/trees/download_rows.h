#pragma once
// Download rows as the status pump reports them and as the database gives
// them, for the downloads tree tests.
#include <cstdint>
#include <string>

#include "engine/flooder.h" // PumpReport owns its flood report
#include "engine/status_pump.h"
#include "ui/trees/downloads_model.h"

namespace lumen::test {

inline DownloadRow LiveRow(std::uint64_t id, const std::string& title, DateTime date = 0,
                           const std::string& status = "Awaiting download") {
    DownloadRow r;
    r.id = id;
    r.title = title;
    r.status = status;
    r.date = date;
    r.podcast = "Show";
    r.url = "http://e/" + title + ".mp3";
    r.feedID = 7;
    r.key = "key-" + title;
    return r;
}

inline DownloadNode DatabaseRow(const std::string& title, DateTime date) {
    DownloadNode n;
    n.Title = QString::fromStdString(title);
    n.Status = "Downloaded";
    n.Date = date;
    n.Podcast = "Show";
    n.URL = QString::fromStdString("http://e/" + title + ".mp3");
    return n;
}

inline PumpReport Added(std::vector<DownloadRow> rows) {
    PumpReport r;
    r.added = std::move(rows);
    return r;
}
inline PumpReport Changed(std::vector<DownloadRow> rows) {
    PumpReport r;
    r.changed = std::move(rows);
    return r;
}
inline PumpReport Finished(std::vector<DownloadRow> rows) {
    PumpReport r;
    r.finished = std::move(rows);
    return r;
}

} // namespace lumen::test

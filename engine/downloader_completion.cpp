// The end of a download task: a cancelled or failed transfer (the partial
// file kept or removed, the retry queued), and a finished one (the file name
// settled, the download recorded, its leftovers removed, the tags repaired,
// and the file handed to the player, the torrent client or the new files).
#include "engine/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unistd.h>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/downloader_internal.h"
#include "engine/failed_download.h"
#include "engine/finished_file_road.h"
#include "engine/mover_api.h"
#include "engine/mp3_tag_repair.h"
#include "engine/queues.h"
#include "engine/rss.h"
#include "engine/settings_dm.h"
#include "engine/sqlite_db.h"
#include "engine/stat_counters.h"
#include "engine/torrent/torrent_file.h"
#include "platform/crash_point.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {

std::string LowerExt(const std::string& fileName) {
    std::string ext = ExtractFileExt(fileName);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

void TDownloaderDM::ReleasePartial(bool deleteIt) {
    if (!m_claim)
        return;
    // Deleted while still locked, so no other task can have taken it up.
    if (deleteIt)
        ::unlink(m_claim->Path().c_str());
    m_claim.reset();
}

void TDownloaderDM::FinishDownload() {
    try {
        if (Aborted)
            FinishCancelled();
        else if (!Success)
            FinishFailed({}, m_noSpace);
        else
            FinishSucceeded();
    } catch (const std::exception& e) {
        ReleasePartial(false);
        LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
        Completed = true;
    } catch (...) {
        ReleasePartial(false);
        LogValues({"DL - " + RedactUrl(URL) + ": unknown error"});
        Completed = true;
    }
}

void TDownloaderDM::FinishCancelled() {
    SetTexts(Text(kTextDownloadCancelled), {});
    ReleasePartial(true);
    if (!OfferAgain) {
        DataLock lock(Data());
        // Cancelled for good: an episode chosen at subscription is no longer.
        if (!Discarded)
            Data().RecordCancelled(FeedID, Key);
    }
    Completed = true;
}

void TDownloaderDM::FinishFailed(const std::string& reason, bool keepStatus) {
    std::string failure = reason;
    if (failure.empty())
        failure = m_startError;
    // The partial file took no more (a full disk): the transfer's error says why.
    const bool writeFailed = failure.empty() && !m_noSpace && DL.WriteError.load() != 0;
    if (failure.empty() && !m_noSpace)
        failure = DL.ErrorText();
    std::string tail;
    if (failure.empty() && m_noSpace) {
        // A refusal for lack of space says so, with what the download needed
        // and what was free; the log line in English like the others.
        tail =
            DataTexts::Defaults()[static_cast<std::size_t>(kTextNotEnoughSpace)] + ", " + SpaceFiguresText();
    } else {
        if (failure.empty())
            failure = Text(kTextPartiallyDownloaded);
        // After a failed write the bytes at the last rate sample say nothing;
        // what is on disk and the room left there do.
        tail =
            writeFailed ? failure + ", " + DiskStateText() : failure + " " + Decimal(LastSampleBytes.load());
    }
    // A refusal for lack of space keeps its own text (translated) on show;
    // everything else shows the reason and the byte count, or what is on disk.
    SetTexts(keepStatus ? StatusText() : tail, {});
    LogValues({RedactUrl(URL) + ": " + tail});
    // A partial file this task made and never wrote to holds nothing to resume.
    const bool empty = m_claim && m_claim->Created() && m_claim->Size() == 0;
    ReleasePartial(empty);
    FailedDownloadsQueue().AddLocked(std::make_unique<TFailedDownload>(m_request, AppClock().TickCount()));
    Completed = true;
}

bool TDownloaderDM::SettleFileName(std::string& error) {
    std::string target = TargetFile();
    const std::string redirect = RedirectURL();
    if (!redirect.empty())
        target = RedirectTargetFile(target, redirect);
    const std::string name = ExtractFileName(target);
    const std::string ext = ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - ext.size());
    const std::string partial = PartialFile();
    // Never replaces a file: an existing name gets "(1)" appended, also when it
    // appears between the test and the rename.
    const std::string used = RenameToUniqueName(partial, ExtractFilePath(target), base, ext);
    if (used.empty()) {
        error = "Cannot rename " + partial + " to " + target + ": " + std::strerror(errno);
        return false;
    }
    // The finished file stays claimed (the mover leaves it alone) and keeps its
    // marks until its download is recorded.
    if (m_claim)
        m_claim->Renamed(used);
    SetTargetFile(used);
    return true;
}

std::int64_t TDownloaderDM::RecordDownload(TData& data, const std::string& pendingMove) {
    DataLock lock(data);
    if (Discarded)
        throw TNWException("the subscription was deleted");
    // A file finished before the program last ended may have been recorded
    // after all (the record came, its marks were not cleared yet).
    if (m_finishedBefore && data.HasDownload(FeedID, Key))
        return 0;
    return data.RecordDownload(FeedID, Key, m_nameKey, ItemTitle, m_finishedAt, URL, PubDate, pendingMove);
}

void TDownloaderDM::RemoveLeftPartials() {
    const std::string folder = ExtractFilePath(TargetFile());
    for (const std::string& partial : FilesOfEpisode(folder, EpisodeMark(FeedID, Key), true)) {
        // Never one that a task is writing now, here or in another program.
        if (!ClaimName(partial))
            continue;
        const int fd = OpenLocked(partial);
        if (fd >= 0) {
            ::unlink(partial.c_str());
            ::close(fd);
        }
        UnclaimName(partial);
    }
    // A retry waiting for another address of this episode would fetch it twice.
    TFailedDownloadsQueue::Guard guard(FailedDownloadsQueue());
    auto& waiting = guard.Items();
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [this](const std::unique_ptr<TFailedDownload>& f) {
                                     return f->Request.FeedID == FeedID && f->Request.Key == Key;
                                 }),
                  waiting.end());
}

namespace {

// The detail of a finished download whose record waits for the database.
constexpr char kWaitingForDatabase[] = "Waiting for the database";

} // namespace

bool TDownloaderDM::GoesToTorrentClient() const {
    return LowerExt(TargetFile()) == ".torrent" && SettingsDM().TorrentsActiveSetting.AsBoolean();
}

bool TDownloaderDM::GoesToPlayer() const {
    return !GoesToTorrentClient() && SettingsDM().MoverDoMoveSetting.AsBoolean();
}

void TDownloaderDM::FinishSucceeded() {
    if (!m_finishedBefore) {
        std::string error;
        if (!SettleFileName(error)) {
            // Nothing is recorded for a file that is not in place; the partial file
            // stays for the retry.
            FinishFailed(error, false);
            return;
        }
        CrashPoint("download-renamed");
    }
    SetTexts(Text(kTextDownloaded), {});

    const std::string target = TargetFile();
    const bool toPlayer = GoesToPlayer();
    // The record keeps the time the download finished, however late it is written.
    m_finishedAt = AppClock().Now();
    // One empty key would mark every address without an extension as seen.
    m_nameKey = SettingsDM().AddFilenamesToHistorySetting.AsBoolean() ? FileNameKey(URL) : std::string();
    m_heldMove = toPlayer ? target : std::string();

    // The record and the pending move to the player in one transaction: after
    // a crash either the next check completes the marked file, or the episode
    // is in the history and the mover thread takes the file.
    std::int64_t pendingMove = 0;
    bool recorded = false;
    try {
        pendingMove = RecordDownload(Data(), m_heldMove);
        recorded = true;
    } catch (const ESQLiteException& e) {
        if (e.Busy()) {
            // Another program holds the database. The record waits for it, and
            // so does all that depends on it: the file stays, marked and
            // claimed, where it is, so neither the mover nor a check takes it.
            LogValues({"DL - Database: " + RedactUrl(URL) + ": " + e.what() +
                       "; recorded as soon as the database lets it"});
            SetTexts(Text(kTextDownloaded), kWaitingForDatabase);
            m_recordHeldBack = true;
            return;
        }
        LogValues({"DL - Database: " + RedactUrl(URL) + ": " + e.what()});
    } catch (const std::exception& e) {
        LogValues({"DL - Database: " + RedactUrl(URL) + ": " + e.what()});
    }
    CompleteRecorded(recorded, pendingMove, true);
}

void TDownloaderDM::WriteHeldRecord(TData& data) {
    m_heldMoveID = RecordDownload(data, m_heldMove);
}

void TDownloaderDM::EndHeldRecord(TData& data, const std::exception_ptr& error) {
    try {
        bool recorded = true;
        if (error) {
            recorded = false;
            const std::string why = ErrorText(error);
            // The file keeps its marks where it is: the next check of its feed
            // records it without fetching it again.
            LogValues({"DL - Database: " + RedactUrl(URL) + ": " + why + "; " + TargetFile() +
                       " waits for the next check of its feed"});
        }
        SetTexts(data.Texts[kTextDownloaded], {});
        // The player's copy is left to the mover thread: the record holds the
        // pending move, and this thread writes the other records meanwhile.
        CompleteRecorded(recorded, m_heldMoveID, false);
    } catch (const std::exception& e) {
        ReleasePartial(false);
        LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
        Completed = true;
    }
}

void TDownloaderDM::CompleteRecorded(bool recorded, std::int64_t pendingMove, bool moveNow) {
    TSettingsDM& settings = SettingsDM();
    const std::string target = TargetFile();
    const std::string ext = LowerExt(target);
    const bool toTorrentClient = GoesToTorrentClient();
    // The road the record was written for, whatever the settings say by now.
    const bool toPlayer = !m_heldMove.empty();
    if (recorded) {
        CrashPoint("download-recorded");
        if (m_claim)
            m_claim->ClearMarks();
        RemoveLeftPartials();
    }
    const std::int64_t size = GetFileSizeOf(target);

    // The repair writes the file anew, without the marks an unrecorded file
    // needs: that one is repaired when the next check completes it.
    if (ext == ".mp3" && settings.MassageMP3sSetting.AsBoolean() && recorded) {
        try {
            FixID3Options options;
            options.changeGenre = settings.ChangeGenreSetting.AsBoolean();
            options.changeGenreTo = settings.ChangeGenreToSetting.AsString();
            FixID3Tags(target, FeedTitle, ItemTitle, options);
        } catch (...) {
            // A file whose tags cannot be repaired is still a good download.
        }
    }

    if (toTorrentClient) {
        // Only metainfo that could be read goes to the client; its files are
        // picked up when the client has finished them.
        if (RecordTorrent(target)) {
            std::string launchError;
            if (!TorrentLauncher()->OpenFile(target, launchError))
                LogValues({"DL - Torrent: " + launchError});
        } else {
            LogValues({"DL - Torrent: " + target + " holds no torrent metainfo"});
        }
        ReleasePartial(false);
        return;
    }

    Stats().AddDownload(FeedID, std::max(EnclosureLength, size));
    if (recorded || !toPlayer) {
        HandOff(target, toPlayer, pendingMove, moveNow);
    } else {
        // Unrecorded, it stays where the next check finds it (a move would
        // take its marks away): listed there until then.
        NewFilesQueue().AddLocked(MakeHandOffEntry(FeedTitle, target));
    }
    ReleasePartial(false);
    Completed = true;
}

void TDownloaderDM::HandOff(const std::string& fileName, bool toPlayer, std::int64_t pendingMove,
                            bool moveNow) {
    if (!toPlayer) {
        HandOnFinishedFile(Data(), FeedTitle, fileName);
        return;
    }
    // The road to the player shows the move in the Downloads list while it runs.
    bool moved = false;
    std::shared_ptr<IMover> mover = moveNow ? GetMover() : nullptr;
    if (mover && !mover->IsBusy()) {
        MovingToPlayer = true;
        SetTexts(Text(kTextMovingToPlayer), {});
        try {
            std::string newPath;
            moved = mover->MoveToPlayer(fileName, newPath, false);
            if (moved)
                NewFilesQueue().AddLocked(MakeHandOffEntry(FeedTitle, newPath));
            SetTexts(Text(kTextDownloaded), {});
        } catch (const std::exception& e) {
            SetTexts(Text(kTextDownloaded), {});
            LogValues({std::string("DL - Move: ") + e.what()});
        }
        MovingToPlayer = false;
    }
    if (moved) {
        if (pendingMove != 0)
            Data().DeletePendingMove(pendingMove);
        return;
    }
    // Busy, refused or failed: the mover thread takes it later. Meanwhile it
    // lies in the download folder and is listed there, as at the next start
    // (the claim on the file keeps the mover away until this task ends, so
    // the mover's entry for it always comes later).
    NewFilesQueue().AddLocked(MakeHandOffEntry(FeedTitle, fileName));
    if (pendingMove == 0)
        Data().AddPendingMove(fileName);
}

bool TDownloaderDM::RecordTorrent(const std::string& fileName) {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    TTorrentFile torrent;
    if (!torrent.Load(stream) || torrent.Files.empty())
        return false;
    for (const TTorrentSubFile& file : torrent.Files)
        Data().AddTorrentDownload(FeedID, file.Name, file.Length);
    return true;
}

std::string RedirectTargetFile(const std::string& targetFile, const std::string& redirectURL) {
    if (redirectURL.empty())
        return targetFile;
    const std::string name = FileNameFromURL(redirectURL);
    // The safe-name helper's stand-in for an empty, "." or ".." name is no name.
    if (name.empty() || name == SanitizeFileName({}))
        return targetFile;
    const std::string ext = ExtractFileExt(name);
    const bool otherExt = ext != ExtractFileExt(ExtractFileName(targetFile));
    // Digits of the extension ("mp3", "mp4") say nothing about the episode.
    const std::string base = name.substr(0, name.size() - ext.size());
    const bool hasDigit = base.find_first_of("0123456789") != std::string::npos;
    if (!otherExt && !hasDigit)
        return targetFile;
    const std::string folder = ExtractFilePath(targetFile);
    const std::string candidate = folder + name;
    if (folder.empty() || !IsPathBelow(folder, candidate))
        return targetFile;
    return candidate;
}

} // namespace lumen

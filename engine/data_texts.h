#pragma once
// The database module's numbered status words and messages, taken by index by
// the engine and the windows. Worker threads read them while the main thread
// may swap in a translation, so readers see one whole list or the other.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumen {

// The database module's texts by name; the value is the text's index, which
// translation files and the message boxes keep.
enum class DataTextId : int {
    StartingDownload = 0,
    PartiallyDownloaded = 1,
    Downloaded = 2,
    DownloadingAt = 3,
    UnableToRefresh = 4,
    UnableToRetrievePodcast = 5,
    Error = 6,
    OpmlGenerated = 7,
    Done = 8,
    OpmlInvalidXml = 9,
    NotAnOpmlFile = 10,
    About = 11,
    DownloadCancelled = 12,
    FeedAdded = 13,
    UnableToRetrieveFeed = 14,
    MalformedFeed = 15,
    ItemWithoutEnclosure = 16,
    BusyCloseAnyway = 17,
    ConfirmDeleteFeed = 18,
    Confirm = 19,
    AwaitingDownload = 20,
    NextCheck = 21,
    FavoritesInvalid = 22,
    MovingToPlayer = 23,
    ChannelListUnavailable = 24,
    NotEnoughSpace = 25,
    ConfirmCleanFlagged = 26,
    ShownotesUnavailable = 27,
    NotDefaultProgram = 28,
    PlayerMoveIncomplete = 29,
    Information = 30,
};
constexpr int kDataTextCount = 31;

class DataTexts {
public:
    DataTexts(); // the English texts
    // A table of other texts (another module's numbered texts).
    explicit DataTexts(std::vector<std::string> lines);
    // The text at index; std::out_of_range "List index out of bounds (<index>)" otherwise.
    std::string GetText(int index) const;
    std::string operator[](int index) const { return GetText(index); }
    std::string GetText(DataTextId name) const { return GetText(static_cast<int>(name)); }
    std::string operator[](DataTextId name) const { return GetText(name); }
    int Count() const;
    // Replaces every line (a language change, main thread only).
    void SetTexts(std::vector<std::string> lines);
    std::vector<std::string> Lines() const;

    static const std::vector<std::string>& Defaults();

private:
    using Snapshot = std::shared_ptr<const std::vector<std::string>>;
    Snapshot Current() const;

    mutable std::mutex m_mutex;
    Snapshot m_lines;
};

} // namespace lumen

// The database module's numbered texts: the English defaults and the list
// swapped whole for a translation.
#include "engine/data_texts.h"

#include <stdexcept>

namespace lumen {

// Built once, on the first call, and never changed afterwards. Entry n is the text of DataTextId
// n, so there are kDataTextCount (31) entries. A translation's list replaces this one only through
// SetTexts and never edits it.
const std::vector<std::string>& DataTexts::Defaults() {
    // "\n" is the two characters backslash and n; the message box breaks the line there.
    static const std::vector<std::string> texts = {
        "Starting download",                               // 0
        "Partially downloaded",                            // 1
        "Downloaded",                                      // 2
        "Downloading at",                                  // 3
        "Unable to refresh - ",                            // 4
        "Unable to retrieve podcast information!",         // 5
        "Error",                                           // 6
        "The OPML file has now been generated",            // 7
        "Done",                                            // 8
        "Unable to load OPML file!\\nInvalid XML format!", // 9
        "This is not an OPML file! ",                      // 10
        "About ",                                          // 11
        "Download cancelled",                              // 12
        "Podcast feed added to list of subscriptions",     // 13
        "Unable to retrieve feed XML",                     // 14
        "Malformed feed XML",                              // 15
        "An item without an enclosure encountered",        // 16
        "Lumenvale is currently busy checking feeds or downloading, and closing may be impossible or cause "
        "errors. Close anyway?",                                                // 17
        "Are you sure that you want to delete the selected feed?",              // 18
        "Confirm",                                                              // 19
        "Awaiting download",                                                    // 20
        "Next check:  ",                                                        // 21
        "The favorites file seems to be invalid or corrupted!",                 // 22
        "Moving to player",                                                     // 23
        "Unable to retrieve Podshow channel list to get your feeds",            // 24
        "Not enough disk space to download",                                    // 25
        "Are you sure that you want to clear the table with flagged episodes?", // 26
        "Unable to retrieve shownotes. The episode may no longer be in the feed, or the podcast has been "
        "deleted! ", // 27
        "Lumenvale is currently not your default program for pcast:// or podcast:// links.\\nDo you want it "
        "to be the default program?", // 28
        "Lumenvale couldn't move all files from the temporary folder to your player!\\nPlease free up some "
        "space, and move the rest of your files yourself.", // 29
        "Information",                                      // 30
    };
    return texts;
}

// Copies the defaults into a list of the instance's own. This keeps the static list out of every
// later swap.
DataTexts::DataTexts() : m_lines(std::make_shared<const std::vector<std::string>>(Defaults())) {}

// The lines are taken as given. Their number is not checked against kDataTextCount, so a shorter
// list makes the higher indexes throw in GetText.
DataTexts::DataTexts(std::vector<std::string> lines)
    : m_lines(std::make_shared<const std::vector<std::string>>(std::move(lines))) {}

// Only the pointer is copied under the mutex. The caller then reads the const list without the
// lock. Its copy keeps that list alive even if SetTexts swaps m_lines meanwhile.
DataTexts::Snapshot DataTexts::Current() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string DataTexts::GetText(int index) const {
    // One snapshot serves both the bound check and the read, so a swap between them cannot put the
    // index out of range. With the defaults, index 31 or -1 throws "List index out of bounds (31)"
    // or "(-1)".
    const Snapshot lines = Current();
    if (index < 0 || static_cast<std::size_t>(index) >= lines->size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return (*lines)[static_cast<std::size_t>(index)];
}

int DataTexts::Count() const {
    // The size of whichever list is current. This can differ from kDataTextCount after a
    // translation.
    return static_cast<int>(Current()->size());
}

void DataTexts::SetTexts(std::vector<std::string> lines) {
    // The new list is built before the lock is taken, so the lock covers only the pointer swap.
    // The old list is freed when its last snapshot is released.
    auto fresh = std::make_shared<const std::vector<std::string>>(std::move(lines));
    std::lock_guard lock(m_mutex);
    m_lines = std::move(fresh);
}

std::vector<std::string> DataTexts::Lines() const {
    // A full copy of one whole list, never a mix of two.
    return *Current();
}

} // namespace lumen

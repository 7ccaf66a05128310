#pragma once
// The database module's numbered status words and messages, taken by index by
// the engine and the windows. Worker threads read them while the main thread
// may swap in a translation, so readers see one whole list or the other.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumen {

class DataTexts {
public:
    DataTexts(); // the English texts
    // A table of other texts (another module's numbered texts).
    explicit DataTexts(std::vector<std::string> lines);
    // The text at index; std::out_of_range "List index out of bounds (<index>)" otherwise.
    std::string GetText(int index) const;
    std::string operator[](int index) const { return GetText(index); }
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

#pragma once
// Starting the program when the user logs in: the per-user XDG autostart entry
// "lumenvale.desktop" in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
// A machine-wide switch would need administrator rights; this one is the
// user's own. The desktop runs the entry's Exec line at log-in while the
// entry exists, its Exec is not empty and it is not Hidden=true.
#include <string>
#include <utility>
#include <vector>

namespace lumen {

// "lumenvale.desktop"
extern const char* const kAutostartEntryName;

// The entry file of this user, from the environment; "" without a
// configuration folder.
std::string AutostartEntryFile();

// An Exec value that runs argv (the program first) as the Desktop Entry rules
// write it: an argument in double quotes (the program always, the others when
// they hold a blank or a reserved character) with " ` $ \ escaped inside, a
// literal % as %%, and then the file's string escapes (\\ \n \t \r).
std::string DesktopExecLine(const std::vector<std::string>& argv);
// A string value as a desktop entry file writes it (\\ \n \t \r escaped).
std::string DesktopStringValue(const std::string& value);

// The switch; the settings dialog and its tests take it through this interface.
class Autostart {
public:
    virtual ~Autostart() = default;
    // The entry exists, has a non-empty Exec and is not Hidden=true. Any error
    // reads as off.
    virtual bool isOn() = 0;
    // Writes the entry whole (a temporary file renamed over it) so that the
    // desktop runs command (the program and its arguments) at log-in.
    // Raises std::system_error naming the file when it cannot.
    virtual void enable(const std::vector<std::string>& command) = 0;
    // Removes the entry; a missing entry is no error. Raises std::system_error
    // naming the file when it cannot be removed.
    virtual void disable() = 0;
};

// The XDG autostart entry. entryFile: "" means AutostartEntryFile() at each call.
class XdgAutostart : public Autostart {
public:
    explicit XdgAutostart(std::string entryFile = {}) : m_entryFile(std::move(entryFile)) {}
    bool isOn() override;
    void enable(const std::vector<std::string>& command) override;
    void disable() override;

private:
    std::string EntryFile() const;
    std::string m_entryFile;
};

} // namespace lumen

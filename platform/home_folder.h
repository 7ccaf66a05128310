#pragma once
// The user's home folder and the XDG configuration and data folders.
#include <string>
#include <vector>

namespace lumen {

// $HOME, else the home folder of the password database; "" when neither gives
// one. No trailing '/'.
std::string GetHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else the home folder + "/.config";
// "" without a home folder. No trailing '/'.
std::string GetConfigHomeFolder();
// $XDG_DATA_HOME when it is an absolute path, else the home folder +
// "/.local/share"; "" without a home folder. No trailing '/'.
std::string GetDataHomeFolder();
// $XDG_CACHE_HOME when it is an absolute path, else the home folder + "/.cache";
// "" without a home folder. No trailing '/'.
std::string GetCacheHomeFolder();
// The absolute folders of $XDG_DATA_DIRS in their order, else /usr/local/share
// and /usr/share. No trailing '/'.
std::vector<std::string> GetDataFolders();

} // namespace lumen

#pragma once
// The user's home folder and the XDG configuration and data folders.
#include <string>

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

} // namespace lumen

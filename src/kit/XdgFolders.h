#pragma once
// The user's home folder and the XDG base folders, read from the environment
// at every call so that tests can point them at temporary folders.
#include <optional>
#include <string>

namespace kit {

// $HOME when it is an absolute path, else the password database's entry;
// without trailing slashes. Nothing when neither names a folder.
std::optional<std::string> HomeFolder();

// The base folder named by `variable` (such as "XDG_CONFIG_HOME") when it
// holds an absolute path, else `underHome` inside the home folder.
std::optional<std::string> XdgBaseFolder(const char* variable, const char* underHome);

}  // namespace kit

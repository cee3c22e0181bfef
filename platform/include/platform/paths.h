#pragma once
// Per-user folders and directory creation.

#include <filesystem>
#include <optional>

namespace platform {

// The per-user roaming application-data folder: $XDG_CONFIG_HOME, else
// $HOME/.config. Empty when neither yields an absolute path. Not created.
std::optional<std::filesystem::path> roamingAppDataFolder();

// Creates every missing directory of dir; true when dir exists afterwards.
bool makeSureDirectoryExists(const std::filesystem::path& dir);

}  // namespace platform

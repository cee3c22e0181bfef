/*
 * Finds the per-user configuration folder and creates directories on demand. An absolute
 * XDG_CONFIG_HOME wins, with $HOME/.config as the fallback.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> roamingAppDataFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path path(xdg);
        if (path.is_absolute()) {
            return path;
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::filesystem::path path(home);
        if (path.is_absolute()) {
            return path / ".config";
        }
    }
    return std::nullopt;
}

bool makeSureDirectoryExists(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The creation error is ignored; success means dir is a directory afterward, so one that
    // already exists gives true.
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform

#pragma once
// The per-user folder the test runner gave this program: XDG_CONFIG_HOME, or
// HOME/.config as the library itself would take it.

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path testConfigBase() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".config";
    }
    return {};
}

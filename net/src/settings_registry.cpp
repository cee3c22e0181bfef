/*
 * Reads a plain text store of name=value lines into a map once, at open; after that, query only
 * looks names up.
 */
#include "settings_registry.h"

#include <charconv>
#include <fstream>

namespace TORLAN {

namespace {

// Strips spaces, tabs and line ends from both sides; an all-blank text becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path settingsRegistryPath(const std::filesystem::path& roamingFolder) {
    return roamingFolder / "Arventa" / "QRTV" / "WUNLIB";
}

std::optional<SettingsRegistry> SettingsRegistry::open(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    SettingsRegistry registry;
    std::string line;
    // Lines without '=' are skipped; a later line with the same name overwrites an earlier one.
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = trimmed(line.substr(0, equals));
        const std::string text = trimmed(line.substr(equals + 1));
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Kept only when the whole value text is an unsigned 32-bit decimal. ' 2000\r' keeps 2000,
        // while '-1', '12a', an empty value or anything above 4294967295 is dropped.
        if (error == std::errc() && end == text.data() + text.size() && !name.empty()) {
            registry.values_[name] = value;
        }
    }
    return registry;
}

std::optional<std::uint32_t> SettingsRegistry::query(const std::string& name) const {
    if (auto found = values_.find(name); found != values_.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace TORLAN

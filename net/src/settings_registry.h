#pragma once
// The older per-user settings store read when the settings file cannot be:
// a text file of "Name=decimal" lines (an absent file is an absent key).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace TORLAN {

class SettingsRegistry {
  public:
    // nullopt when the store does not exist or cannot be read.
    static std::optional<SettingsRegistry> open(const std::filesystem::path& file);
    // A value that is absent or not a 32-bit decimal number is missing.
    std::optional<std::uint32_t> query(const std::string& name) const;

  private:
    std::map<std::string, std::uint32_t> values_;
};

// The store under the per-user roaming folder.
std::filesystem::path settingsRegistryPath(const std::filesystem::path& roamingFolder);

}  // namespace TORLAN

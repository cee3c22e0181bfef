/*
 * Tests the folder helpers against controlled environment variables and a scratch tree under the
 * temporary directory. EnvironmentGuard records a variable's value when built and restores or
 * removes it when destroyed. The table-driven case can therefore set XDG_CONFIG_HOME and HOME
 * freely. The second test builds nested folders, repeats on an existing one and expects failure
 * beneath a regular file.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

class EnvironmentGuard {
  public:
    explicit EnvironmentGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    ~EnvironmentGuard() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A null value removes the variable, which is how the case table expresses "not set".
    void set(const char* value) {
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Held as given, so the name string must outlive the guard; the tests pass literals.
    const char* name_;
    std::optional<std::string> saved_;
};

struct FolderCase {
    const char* xdg;
    const char* home;
    const char* expected;  // null: no folder
};

TEST(Paths, RoamingFolderFollowsXdgThenHome) {
    // An absolute XDG value wins; an unset, empty or relative one falls back to HOME plus .config;
    // a relative or missing HOME gives no folder.
    const FolderCase cases[] = {
        {"/x/config", "/home/u", "/x/config"}, {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u", "/home/u/.config"},    {"relative/dir", "/home/u", "/home/u/.config"},
        {nullptr, "relative", nullptr},        {nullptr, nullptr, nullptr},
    };
    EnvironmentGuard xdg("XDG_CONFIG_HOME");
    EnvironmentGuard home("HOME");
    for (const auto& c : cases) {
        xdg.set(c.xdg);
        home.set(c.home);
        auto folder = platform::roamingAppDataFolder();
        if (c.expected) {
            ASSERT_TRUE(folder.has_value()) << c.expected;
            EXPECT_EQ(*folder, c.expected);
        } else {
            EXPECT_FALSE(folder.has_value());
        }
    }
}

TEST(Paths, CreatesNestedDirectoriesAndRefusesUnderAFile) {
    // The pid keeps concurrent runs from sharing a folder, and remove_all clears anything left by
    // an earlier run.
    auto root = std::filesystem::temp_directory_path() / ("hvx_paths_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    EXPECT_TRUE(platform::makeSureDirectoryExists(root / "a" / "b"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
    // An existing directory also counts as success.
    EXPECT_TRUE(platform::makeSureDirectoryExists(root / "a"));
    { std::ofstream(root / "file") << "x"; }
    // A regular file in the path makes creation fail, and the function must answer false rather
    // than throw.
    EXPECT_FALSE(platform::makeSureDirectoryExists(root / "file" / "sub"));
    std::filesystem::remove_all(root);
}

}  // namespace

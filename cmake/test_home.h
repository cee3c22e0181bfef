// The home folder a test program gives its tests. ctest runs every test as a
// process of its own, two at a time, so one shared home would let one test's
// settings and logs change another's: a test run alone (by a filter that
// names one test) gets a folder of its own under the program's. It is not
// emptied: a test may start itself again, and its child must find what the
// parent left there.

#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace test_home {

// Call after ::testing::InitGoogleTest, before anything reads HOME.
inline std::string prepare(const std::string& programHome) {
    const std::string filter = ::testing::GTEST_FLAG(filter);
    const bool oneTest = !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
    if (!oneTest) {
        return programHome;
    }
    std::string folder;
    for (const char c : filter) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
        folder += plain ? c : '_';
    }
    const std::filesystem::path home = std::filesystem::path(programHome) / "tests" / folder;
    std::filesystem::create_directories(home);
    return home.string();
}

}  // namespace test_home

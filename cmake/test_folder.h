// A folder of the running test's own under the test home: empty when the test
// starts, removed with whatever the test left in it when the test ends.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "build_paths.h"

namespace test_home {

class TestFolder {
  public:
    // The test home's <group>/<test name>; no group puts it at the top.
    explicit TestFolder(const std::string& group = {})
        : path_(std::filesystem::path(build_paths::kTestHome) / group /
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace test_home

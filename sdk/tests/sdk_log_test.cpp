/*
 * Tests that hvx::setUpFileLogger writes to a dated log file under the folder named by
 * XDG_CONFIG_HOME, that calling it again replaces the logger, and that logging stays off when that
 * folder cannot be made. The fixture points XDG_CONFIG_HOME at a per-process temporary directory
 * and removes it afterwards.
 */
#include "sdk_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SdkLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps parallel test processes from sharing one directory.
        root_ = fs::temp_directory_path() / ("hvx_sdklog_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Set after the directory exists, so the logger set-up finds a real root.
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(SdkLog, OpensTodaysFileUnderTheRoamingFolder) {
    arventa::log::LoggerHolder holder;
    hvx::setUpFileLogger(holder);
    ASSERT_TRUE(holder.enabled);
    const std::time_t now = std::time(nullptr);
    // Holds eight digits plus the terminating null.
    char date[9];
    std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
    EXPECT_TRUE(
        fs::exists(root_ / "Arventa" / "HVXLIB" / ("HVXLIB_LOG_" + std::string(date) + ".log")));
    // A second set-up (a retried initialisation) replaces the logger.
    auto first = holder.logger.load();
    hvx::setUpFileLogger(holder);
    EXPECT_TRUE(holder.enabled);
    // The logger pointer must change, so the second set-up does not just keep the first one.
    EXPECT_NE(holder.logger.load(), first);
}

TEST_F(SdkLog, AFolderThatCannotBeCreatedLeavesLoggingOff) {
    // A plain file named "Arventa" blocks creating the folder of the same name.
    std::ofstream(root_ / "Arventa") << "a file where the folder should be";
    arventa::log::LoggerHolder holder;
    // Pre-set to true, so the check below shows that the set-up turned logging off.
    holder.enabled = true;
    hvx::setUpFileLogger(holder);
    EXPECT_FALSE(holder.enabled);
}

}  // namespace

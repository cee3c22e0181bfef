/*
 * Drives the library's C exports as a caller would, with XDG_CONFIG_HOME pointed at a per-process
 * folder so that the settings file and daily log land under its Arventa subfolder. The tests cover
 * what fails or works before INT_Init, what a null result pointer does, the defaults written on
 * first init and the repair on a reload, reading and writing single settings, ping, loading the
 * built shared library, and console logging. Each test starts uninitialised with no settings file,
 * and the fixture makes sure of that before and after it runs.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TORLANB.h"
#include "build_paths.h"
#include "fresh_settings.h"
#include "hvx_version.h"
#include "platform/module.h"
#include "test_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Reads the whole file into a string so that tests can compare its contents, or search them,
// before and after a call.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The library fixes its per-user folder on first use, so the folder is one
// per process, emptied before every test; the library is left uninitialised.
class ExportsTest : public ::testing::Test {
  protected:
    // The process id in the folder name keeps concurrent test processes apart, and the environment
    // is set before any export runs.
    static void SetUpTestSuite() {
        const fs::path base = testConfigBase();
        ASSERT_FALSE(base.empty());
        folder_ = base / ("exports-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    // Exit comes before removing the folder, so the next INT_Init finds no settings file and
    // writes its defaults afresh.
    void SetUp() override {
        int err = 0;
        INT_Exit(&err);
        fs::remove_all(folder_ / "Arventa");
    }
    void TearDown() override {
        int err = 0;
        INT_Exit(&err);
    }
    fs::path settingsFile() const { return folder_ / "Arventa" / "ZAMLIB" / "zamlib.xml"; }
    // The daily log is named from the local date as YYYYMMDD, so the test looks for the file of
    // the current day.
    fs::path todaysLog() const {
        const std::time_t now = std::time(nullptr);
        char date[16];
        std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
        return folder_ / "Arventa" / "TORLAN" / (std::string("TORLAN_") + date + ".log");
    }

    static inline fs::path folder_;
};

}  // namespace

// Exports that need initialisation return 0 with 2008 and create no settings file; the three calls
// after this work before INT_Init.
TEST_F(ExportsTest, ExportsThatNeedInitialisationFailBeforeIt) {
    int err = 0;
    int value = 0;
    EXPECT_EQ(INT_GetSettingFileParam("common", "sendPort", &value, &err), 0);
    EXPECT_EQ(err, 2008);
    err = 0;
    EXPECT_EQ(INT_SetSettingFileParam("common", "sendPort", 1, &err), 0);
    EXPECT_EQ(err, 2008);
    err = 0;
    EXPECT_EQ(INT_FlushLog(&err), 0);
    EXPECT_EQ(err, 2008);
    EXPECT_FALSE(fs::exists(settingsFile()));

    // These work without it.
    err = 0;
    EXPECT_EQ(INT_Exit(&err), 1);
    EXPECT_EQ(err, 1);
    int count = -1;
    HVX_NETWORK_INFO records[16];
    // An address with no device gives success and a count of 0.
    EXPECT_EQ(INT_DiscoveryDevices(0x01020304, &count, records, &err), 1);
    EXPECT_EQ(count, 0);
    HVX_NETWORK_INFO setting{};
    HVX_NETWORK_INFO result{};
    EXPECT_EQ(INT_ForceSetNetworkSetting(0x01020304, &setting, 0, &result, &err), 1);
    EXPECT_EQ(err, 1);
}

// A null result pointer makes every export return 0 and do nothing: no settings file appears and
// count keeps its -1.
TEST_F(ExportsTest, NullResultPointerReturnsZeroWithoutActing) {
    EXPECT_EQ(INT_Init(nullptr), 0);
    EXPECT_FALSE(fs::exists(settingsFile()));
    int count = -1;
    HVX_NETWORK_INFO records[16];
    EXPECT_EQ(INT_GetAdaptersInfoList(&count, records, nullptr), 0);
    EXPECT_EQ(INT_DiscoveryDevices(0x01020304, &count, records, nullptr), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(INT_PingDevice(kLoopback, 1000, nullptr), 0);
    EXPECT_EQ(INT_ForceSetNetworkSetting(0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(INT_ReadyReplyDiscovery(nullptr), 0);
    EXPECT_EQ(INT_FlushLog(nullptr), 0);
    EXPECT_EQ(INT_Exit(nullptr), 0);

    int err = 0;
    ASSERT_EQ(INT_Init(&err), 1);
    const std::string before = readFile(settingsFile());
    // Even after initialisation a null result pointer changes nothing. The file stays byte for
    // byte the same, value keeps -1, and INT_Exit does not exit, since INT_FlushLog still
    // succeeds.
    EXPECT_EQ(INT_SetSettingFileParam("common", "sendPort", 5000, nullptr), 0);
    int value = -1;
    EXPECT_EQ(INT_GetSettingFileParam("common", "sendPort", &value, nullptr), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(readFile(settingsFile()), before);
    EXPECT_EQ(INT_Exit(nullptr), 0);
    EXPECT_EQ(INT_FlushLog(&err), 1);  // still initialised
}

// The first init writes exactly kFreshFile. The log opens with a notice banner made of an
// 80-character rule and the version line, and the entry line comes after it; lines end in CRLF.
TEST_F(ExportsTest, FirstInitWritesDefaultsLogsBannerAndSecondInitOnlyReloads) {
    int err = 0;
    ASSERT_EQ(INT_Init(&err), 1);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(readFile(settingsFile()), kFreshFile);
    ASSERT_EQ(INT_FlushLog(&err), 1);
    const std::string log = readFile(todaysLog());
    const std::string rule(80, '=');
    const auto banner = log.find("\tnotice\t");
    ASSERT_NE(banner, std::string::npos) << log;
    EXPECT_NE(log.find(rule + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(std::string("\t+++ TORLAN ") + HVX_VERSION_TEXT + "\r\n"),
              std::string::npos);
    EXPECT_GT(log.find("\tinfo\tpid="), banner);  // the entry line follows the banner
    EXPECT_NE(log.find("Enter INT_Init\r\n"), std::string::npos);

    // A second init rereads the file without repeating the banner, logs the rejected packetSize
    // 1000 and writes 1458 back in its place.
    std::ofstream(settingsFile()) << "<common><packetSize>1000</packetSize></common>\n";
    ASSERT_EQ(INT_Init(&err), 1);
    ASSERT_EQ(INT_FlushLog(&err), 1);
    const std::string after = readFile(todaysLog());
    const auto first = after.find("+++ TORLAN");
    EXPECT_EQ(after.find("+++ TORLAN", first + 1), std::string::npos) << "banner repeated";
    EXPECT_NE(after.find("Illigal param : packetSize = 1000"), std::string::npos);
    EXPECT_NE(readFile(settingsFile()).find("<packetSize>1458</packetSize>"), std::string::npos);
}

// The defaults read back are waitTime 5000 and bufferSize 4096. A null section gives 2005, an
// unknown key on set gives 2000, and a valid set reaches the file.
TEST_F(ExportsTest, SettingFileParamThroughTheExports) {
    int err = 0;
    ASSERT_EQ(INT_Init(&err), 1);
    int value = 0;
    EXPECT_EQ(INT_GetSettingFileParam("torlan.advanced", "waitTime", &value, &err), 1);
    EXPECT_EQ(value, 5000);
    EXPECT_EQ(INT_GetSettingFileParam("torlan.log", "bufferSize", &value, &err), 1);
    EXPECT_EQ(value, 4096);
    EXPECT_EQ(INT_GetSettingFileParam(nullptr, "waitTime", &value, &err), 0);
    EXPECT_EQ(err, 2005);
    EXPECT_EQ(INT_SetSettingFileParam("common", "sendPort", 5000, &err), 1);
    EXPECT_EQ(err, 1);
    EXPECT_NE(readFile(settingsFile()).find("<sendPort>5000</sendPort>"), std::string::npos);
    EXPECT_EQ(INT_SetSettingFileParam("common", "noSuchKey", 1, &err), 0);
    EXPECT_EQ(err, 2000);
    EXPECT_EQ(INT_GetSettingFileParam("common", "sendPort", &value, &err), 1);
    EXPECT_EQ(value, 5000);
}

// Unlike the other exports, a successful ping leaves err untouched rather than writing 1; a
// timeout of 0 is rejected with 2005.
TEST_F(ExportsTest, PingLoopbackSucceedsWithoutTouchingTheResult) {
    int err = 12345;
    EXPECT_EQ(INT_PingDevice(kLoopback, 2000, &err), 1);
    EXPECT_EQ(err, 12345);
    EXPECT_EQ(INT_PingDevice(kLoopback, 0, &err), 0);
    EXPECT_EQ(err, 2005);
}

// Each public export resolves from the built library while the internal symbol does not. Init
// called through a resolved pointer writes the same fresh file into the test folder.
TEST_F(ExportsTest, SharedLibraryLoadsWithItsExports) {
    platform::Module library = platform::Module::load(build_paths::kTorlanbLibrary);
    ASSERT_TRUE(library.loaded()) << platform::Module::lastError();
    for (const char* name :
         {"INT_Init", "INT_Exit", "INT_GetAdaptersInfoList", "INT_DiscoveryDevices",
          "INT_ForceSetNetworkSetting", "INT_ReadyReplyDiscovery", "INT_PingDevice",
          "INT_GetSettingFileParam", "INT_SetSettingFileParam", "INT_FlushLog"}) {
        EXPECT_NE(library.symbol(name), nullptr) << name;
    }
    EXPECT_EQ(library.symbol("_ZN6TORLAN11globalStateEv"), nullptr) << "internals are hidden";
    auto init = library.function<int (*)(int*)>("INT_Init");
    auto exit = library.function<int (*)(int*)>("INT_Exit");
    int err = 0;
    EXPECT_EQ(init(&err), 1);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(readFile(settingsFile()), kFreshFile);
    EXPECT_EQ(exit(&err), 1);
}

// The settings file is written before INT_Init, so console mode is on from the first line. Output
// then goes to stdout beginning with "stdout=", no daily log file is made, and the setting
// survives the rewrite.
TEST_F(ExportsTest, ConsoleModeWritesToStandardOutput) {
    fs::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile()) << "<torlan><log><isConsole>1</isConsole></log></torlan>\n";
    ::testing::internal::CaptureStdout();
    int err = 0;
    const int rc = INT_Init(&err);
    const int flushed = INT_FlushLog(&err);
    // Flushing stdout before taking the capture makes sure buffered output is part of it.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(flushed, 1);
    EXPECT_EQ(out.rfind("stdout=", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("\tnotice\t") + "pid="), std::string::npos) << out;
    EXPECT_NE(out.find("+++ TORLAN"), std::string::npos);
    EXPECT_FALSE(fs::exists(todaysLog()));
    EXPECT_NE(readFile(settingsFile()).find("<isConsole>1</isConsole>"), std::string::npos);
}

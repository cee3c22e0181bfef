/*
 * Exercises the Xml settings holder against a real file under a private XDG_CONFIG_HOME. Load
 * creates, validates, logs and rewrites the settings file, falls back to a Name=value registry
 * file when the XML cannot be parsed, and reads the log section only on request. The fixture gives
 * each test its own folder and restores the environment afterwards, so load, getSettingFileParam
 * and setSettingFileParam all find the file through that variable. Tests compare the holder's
 * fields, captured log lines and the rewritten text, and finally check that concurrent rewrites
 * are never seen half done.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "fresh_settings.h"
#include "log_capture.h"
#include "settings_xml.h"
#include "test_folder.h"

using namespace TORLAN;
namespace fs = std::filesystem;

namespace {

// A private per-user folder for each test.
class SettingsTest : public ::testing::Test {
  protected:
    // The folder name joins the process id and the test name, so parallel test processes and the
    // tests of one run never share a file. Removing it first discards whatever an interrupted
    // earlier run left. The variable is set last, after the folder exists, because the loader
    // finds the file through it.
    void SetUp() override {
        const fs::path base = testConfigBase();
        ASSERT_FALSE(base.empty());
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        // Whether the variable existed is kept apart from its text, so TearDown can tell an unset
        // variable from an empty one and restore exactly the state it found.
        hadSaved_ = saved != nullptr;
        saved_ = saved ? saved : "";
        folder_ = base / ("settings-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Arventa" / "ZAMLIB");
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    // The environment is restored before the folder is removed, so later tests in this process do
    // not point at a deleted folder.
    void TearDown() override {
        if (hadSaved_) {
            ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(folder_);
    }

    // The loader is expected to keep its file at this place below XDG_CONFIG_HOME, and every
    // helper and check goes through this path.
    fs::path settingsFile() const { return folder_ / "Arventa" / "ZAMLIB" / "zamlib.xml"; }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // whole file is on disk before the next load. The body follows the XML declaration directly,
    // so a test writes only elements.
    void writeSettings(const std::string& body) const {
        std::ofstream(settingsFile()) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" << body;
    }
    std::string readSettings() const {
        std::ifstream in(settingsFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The registry is a plain file of Name=value lines in a sibling folder. Its folder is created
    // here because SetUp makes only the settings folder.
    void writeRegistry(const std::string& lines) const {
        fs::create_directories(folder_ / "Arventa" / "QRTV");
        std::ofstream(folder_ / "Arventa" / "QRTV" / "WUNLIB") << lines;
    }

    fs::path folder_;
    std::string saved_;
    bool hadSaved_ = false;
};

}  // namespace

// With no file at all, load writes the complete default text, compared byte for byte with
// kFreshFile, and leaves the defaults in the holder.
TEST_F(SettingsTest, MissingFileIsCreatedWithEveryKeyInOrder) {
    Xml xml;
    xml.load();
    EXPECT_EQ(readSettings(), kFreshFile);
    EXPECT_EQ(xml.packetSize, 1458u);
    EXPECT_EQ(xml.waitMode, 0);
}

// Removing the vendor folder as well checks that load creates every missing folder level, not only
// the file.
TEST_F(SettingsTest, MissingFolderIsCreated) {
    fs::remove_all(folder_ / "Arventa");
    Xml xml;
    xml.load();
    EXPECT_EQ(readSettings(), kFreshFile);
}

// One key per case: the file's text, the field it gives, the message and the
// text written back.
TEST_F(SettingsTest, ValidationTable) {
    // field is long long so that the holder's unsigned, signed and boolean fields can all be
    // compared against one column.
    struct Case {
        const char* section;  // "common" or "advanced"
        const char* key;
        const char* text;
        long long field;
        const char* message;  // empty: none
        const char* written;
    };
    // Some rows: packetSize 1000 is below its range and 9001 above it, so they become 1458 and
    // 8986 with a message, while 0 and the unparsable abc pass without one. packetCount 3 and 1024
    // are replaced by 4 and 512 silently, and the trailing space of recvPort is tolerated.
    // waitMode 1 reads back as -1 yet is written as 1, and nonRecvPerFrame 7 reads as 7 but is
    // written as 0.
    const Case cases[] = {
        {"common", "packetSize", "1000", 1458, "Illigal param : packetSize = 1000", "1458"},
        {"common", "packetSize", "1500", 1500, "", "1500"},
        {"common", "packetSize", "9001", 8986, "Illigal param : packetSize = 9001", "8986"},
        {"common", "packetSize", "0", 0, "", "0"},
        {"common", "packetSize", "abc", 1458, "", "1458"},
        {"common", "packetCount", "3", 4, "", "4"},
        {"common", "packetCount", "1024", 512, "", "512"},
        {"common", "packetCount", "0", 32, "Illigal param : packetCount = 0", "32"},
        {"common", "connectMode", "2", 1, "Illigal param : connectMode = 2", "1"},
        {"common", "packetInterval10G", "20", 1, "Illigal param : packetInterval10G = 20", "1"},
        {"common", "sendPort", "70000", 0, "", "0"},
        {"common", "recvPort", "6000 ", 6000, "", "6000"},
        {"advanced", "waitTime", "100", 5000, "Illigal param : waitTime = 100", "5000"},
        {"advanced", "replyWaitTimer", "99", 100, "Illigal param : replyWaitTimer = 99", "100"},
        {"advanced", "waitMode", "1", -1, "", "1"},
        {"advanced", "waitMode", "2", 0, "Illigal param : waitMode = 2", "0"},
        {"advanced", "socketMode", "3", 1, "Illigal param : socketMode = 3", "1"},
        {"advanced", "bufferSize", "-1", 0, "Illigal param : bufferSize = -1", "0"},
        {"advanced", "enableAdjust", "0", 0, "", "0"},
        // Negative values are written back as they read back (not as unsigned numbers).
        {"advanced", "detectWaitTime", "-5", -5, "", "-5"},
        {"advanced", "bufferSize", "-2", -2, "", "-2"},
        {"advanced", "nonRecvPerFrame", "7", 7, "", "0"},
    };
    // Each case rewrites the whole file. Common keys sit in a top-level common element beside an
    // unknown extra element, and advanced keys sit inside torlan/advanced, so a rewrite must also
    // keep elements it does not know.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const bool common = std::string(c.section) == "common";
        const std::string element = std::string("<") + c.key + ">" + c.text + "</" + c.key + ">";
        writeSettings(common ? "<common>" + element + "<extra>keep</extra></common>\n"
                             : "<torlan><advanced>" + element + "</advanced></torlan>\n");
        // A fresh capture and holder per case keep the messages and fields of earlier cases out of
        // this one.
        LogCapture log;
        Xml xml;
        xml.load();
        const std::map<std::string, long long> fields = {
            {"packetSize", xml.packetSize},
            {"packetCount", xml.packetCount},
            {"connectMode", xml.connectMode},
            {"packetInterval10G", xml.packetInterval10G},
            {"sendPort", xml.sendPort},
            {"recvPort", xml.recvPort},
            {"waitTime", xml.waitTime},
            {"replyWaitTimer", xml.replyWaitTimer},
            {"waitMode", xml.waitMode},
            {"socketMode", xml.socketMode},
            {"bufferSize", xml.bufferSize},
            {"enableAdjust", xml.enableAdjust},
            {"detectWaitTime", xml.detectWaitTime},
            {"nonRecvPerFrame", xml.nonRecvPerFrame},
        };
        EXPECT_EQ(fields.at(c.key), c.field);
        // An empty message means the load must log no validation message at all, not merely a
        // different one.
        if (*c.message) {
            EXPECT_TRUE(log.contains(std::string("error\t") + c.message)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("Illigal param")) << log.text();
        }
        const std::string file = readSettings();
        // Only the element itself is searched for, because load writes every other key around it.
        EXPECT_NE(file.find(std::string("<") + c.key + ">" + c.written + "</" + c.key + ">"),
                  std::string::npos)
            << file;
        if (common) {
            EXPECT_NE(file.find("<extra>keep</extra>"), std::string::npos);
        }
    }
}

// The file parses, so the registry's PacketSize is ignored. With no advanced section, load keeps
// the values preset on the holder and writes that section, and the log section, out in full from
// them.
TEST_F(SettingsTest, MissingAdvancedSectionKeepsFieldsAndIsWrittenWhole) {
    writeSettings("<common><packetSize>2000</packetSize></common>\n");
    writeRegistry("PacketSize=8986\n");
    Xml xml;
    xml.waitTime = 777;
    xml.socketMode = 2;
    xml.load();
    EXPECT_EQ(xml.packetSize, 2000u);  // from the file, not the registry
    EXPECT_EQ(xml.waitTime, 777);
    EXPECT_EQ(xml.socketMode, 2);
    const std::string file = readSettings();
    EXPECT_NE(file.find("<waitTime>777</waitTime>"), std::string::npos);
    EXPECT_NE(file.find("<nonRecvPerFrame>0</nonRecvPerFrame>"), std::string::npos);
    EXPECT_NE(file.find("<isConsole>0</isConsole>"), std::string::npos);
}

// The unclosed element makes the file unparsable, so load reads the registry instead. Out-of-range
// registry values are logged at info level and replaced (70000 gives 8986, 30 gives 1),
// packetCount ends at 128, and waitTime, which the registry does not name, keeps the holder's 900.
TEST_F(SettingsTest, RegistryFallbackOnMalformedFile) {
    writeSettings("<common><packetSize>1500</packetSize>\n");  // never closed
    writeRegistry("SendPort=5000\nPacketSize=70000\nDsCountMax=100\nPacketInterval_10G=30\n");
    LogCapture log;
    Xml xml;
    xml.waitTime = 900;
    xml.load();
    EXPECT_TRUE(log.contains("info\tPacket size's value in the registry is abnormal70000"));
    EXPECT_TRUE(
        log.contains("info\tPacket Interval Mode 10G's value in the registry is abnormal30"));
    EXPECT_EQ(xml.sendPort, 5000);
    EXPECT_EQ(xml.packetSize, 8986u);
    EXPECT_EQ(xml.packetCount, 128u);
    EXPECT_EQ(xml.packetInterval10G, 1u);
    EXPECT_EQ(xml.waitTime, 900);

    // A second holder reading the replaced file gets the same values, so the fallback wrote all of
    // them out.
    Xml reread;  // the file was replaced by a well-formed one
    LogCapture quiet;
    reread.load();
    EXPECT_EQ(reread.packetSize, 8986u);
    EXPECT_EQ(reread.sendPort, 5000);
    EXPECT_EQ(reread.waitTime, 900);
}

// Neither the file nor a registry yields values, so the holder keeps what was set on it and writes
// that into a new file.
TEST_F(SettingsTest, NoRegistryLeavesFieldsAlone) {
    writeSettings("not xml at all <");
    Xml xml;
    xml.packetSize = 2994;
    xml.load();
    EXPECT_EQ(xml.packetSize, 2994u);
    EXPECT_NE(readSettings().find("<packetSize>2994</packetSize>"), std::string::npos);
}

// load neither applies the file's log section nor keeps it; it writes the holder's log values over
// it. Only readLogSection reads that section, and it also corrects values: logLevel 7 becomes 1,
// maxFileSize 0 becomes 104857600, bufferSize 0 becomes 4096, isConsole 3 counts as true, and
// storagePeriod 4 stays.
TEST_F(SettingsTest, LogSectionIsReadOnlyAtStartUp) {
    writeSettings(
        "<torlan><log><logLevel>7</logLevel><maxFileSize>0</maxFileSize>"
        "<isConsole>3</isConsole><storagePeriod>4</storagePeriod><bufferSize>0</bufferSize>"
        "</log></torlan>\n");
    Xml xml;
    xml.load();
    EXPECT_EQ(xml.logLevel, 1);
    EXPECT_FALSE(xml.isConsole);
    // The load wrote the holder's (default) log values over the file's.
    EXPECT_NE(readSettings().find("<logLevel>1</logLevel>"), std::string::npos);

    writeSettings(
        "<torlan><log><logLevel>7</logLevel><maxFileSize>0</maxFileSize>"
        "<isConsole>3</isConsole><storagePeriod>4</storagePeriod><bufferSize>0</bufferSize>"
        "</log></torlan>\n");
    xml.readLogSection();
    EXPECT_EQ(xml.logLevel, 1);
    EXPECT_EQ(xml.maxFileSize, 104857600u);
    EXPECT_TRUE(xml.isConsole);
    EXPECT_EQ(xml.storagePeriod, 4u);
    EXPECT_EQ(xml.logBufferSize, 4096u);
}

// getSettingFileParam returns the file's text as written, 100, while the holder gets the validated
// 5000 and the message is logged. An unknown section gives 0, and a key absent from a known
// section throws. setSettingFileParam changes only the file until the next get. A key it does not
// know throws and an unknown section is ignored; both leave the file byte for byte unchanged.
TEST_F(SettingsTest, GetReportsTheFileTextAndSetChangesOnlyTheFile) {
    Xml xml;
    xml.load();
    writeSettings(
        "<common><sendPort>0</sendPort></common>\n"
        "<torlan><advanced><waitTime>100</waitTime></advanced></torlan>\n");
    LogCapture log;
    EXPECT_EQ(xml.getSettingFileParam("torlan.advanced", "waitTime"), 100);
    EXPECT_EQ(xml.waitTime, 5000);
    EXPECT_TRUE(log.contains("Illigal param : waitTime = 100"));
    EXPECT_EQ(xml.getSettingFileParam("other", "waitTime"), 0);
    EXPECT_THROW(xml.getSettingFileParam("common", "packetSize"), std::exception);

    xml.setSettingFileParam("common", "sendPort", 5000);
    EXPECT_EQ(xml.sendPort, 0);
    EXPECT_EQ(xml.getSettingFileParam("common", "sendPort"), 5000);
    EXPECT_EQ(xml.sendPort, 5000);  // a get refreshes the holder

    const std::string before = readSettings();
    EXPECT_THROW(xml.setSettingFileParam("common", "noSuchKey", 1), std::exception);
    EXPECT_EQ(readSettings(), before);
    xml.setSettingFileParam("elsewhere", "sendPort", 1);
    EXPECT_EQ(readSettings(), before);
}

// No load has run, so no file exists, and a get must throw rather than report a default.
TEST_F(SettingsTest, GetFailsOnMissingFile) {
    Xml xml;
    EXPECT_THROW(xml.getSettingFileParam("common", "sendPort"), std::exception);
}

// Another process (a second application, a parallel test) may rewrite the file
// at any moment; a start or detection reading it then must still see every
// value, not defaults that it would then write back for everyone.
TEST_F(SettingsTest, ReadersNeverSeeAHalfWrittenFile) {
    {
        // replyWaitTimer is moved away from its default once, so a reader that gets 2000 saw the
        // whole file and any other value counts as a default.
        Xml first;
        first.load();
        first.setSettingFileParam("torlan.advanced", "replyWaitTimer", 2000);
    }
    std::atomic<bool> done{false};
    // The writer rewrites a different key up to 2000 times, alternating two values so that each
    // write changes the file. done is shared with the reader loop and stops whichever side is
    // still running.
    std::thread writer([&] {
        Xml other;
        other.load();
        for (int i = 0; i < 2000 && !done; ++i) {
            other.setSettingFileParam("torlan.advanced", "detectWaitTime", 3000 + i % 2);
        }
        done = true;
    });
    int defaults = 0;
    int reads = 0;
    for (; !done && reads < 2000; ++reads) {
        Xml reader;
        reader.load();
        defaults += reader.replyWaitTimer == 2000 ? 0 : 1;
    }
    done = true;
    writer.join();
    EXPECT_EQ(defaults, 0) << "of " << reads << " reads";
    // Exactly one entry may remain in the settings folder: the file itself.
    const fs::path folder = folder_ / "Arventa" / "ZAMLIB";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no scratch file is left";
}

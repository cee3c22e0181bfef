/*
 * Tests a daily rotating file sink that names files by date and an index, moves to the next index
 * when a size limit is passed and to a new date file at the rotation time, and prunes old dated
 * files. Each test works in its own empty temporary directory, named from the process id and the
 * test name, and passes a fixed current time to the sink so the dates do not depend on the clock.
 */
#include "arventa/log/daily_rotating_file_sink.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using spdlog::log_clock;
using Sink = spdlog::sinks::daily_rotating_file_sink_mt;

// mktime reads the fields as local time; tm_isdst -1 lets it decide on daylight saving, and year
// and month are shifted to tm's 1900-based year and 0-based month.
log_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return log_clock::from_time_t(std::mktime(&tm));
}

class DailyRotatingFileSink : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("hvx_sink_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        base_ = (dir_ / "HVXLIB_LOG.log").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<Sink> makeSink(log_clock::time_point now, std::size_t maxSize = 0,
                                   std::uint16_t days = 0) {
        // The rotation time is 23:59.
        auto sink = std::make_unique<Sink>(base_, 23, 59, maxSize, days, 0, false, now);
        // The %v pattern writes only the message text, so a file's content equals the logged
        // strings exactly.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%v", spdlog::pattern_time_type::local, ""));
        return sink;
    }
    static void logAt(Sink& sink, log_clock::time_point when, const std::string& text) {
        spdlog::details::log_msg msg(when, spdlog::source_loc{}, "test", spdlog::level::info, text);
        sink.log(msg);
        // Flushed after each line so read sees the bytes.
        sink.flush();
    }
    void touch(const std::string& name, const std::string& content = "") const {
        std::ofstream(dir_ / name) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir_;
    std::string base_;
};

TEST_F(DailyRotatingFileSink, NamesFilesByDateAndIndex) {
    std::tm date{};
    date.tm_year = 2024 - 1900;
    date.tm_mon = 0;
    date.tm_mday = 31;
    using Calc = spdlog::sinks::daily_rotating_filename_calculator;
    // Index 0 gives the plain dated name; index n is added as (n) before the extension.
    EXPECT_EQ(Calc::calc_filename("/l/HVXLIB_LOG.log", date, 0), "/l/HVXLIB_LOG_20240131.log");
    EXPECT_EQ(Calc::calc_filename("/l/HVXLIB_LOG.log", date, 2), "/l/HVXLIB_LOG_20240131(2).log");
    // A dot in the directory name is not taken as the extension of a base name that has none.
    EXPECT_EQ(Calc::calc_filename("/l.d/TORLAN", date, 1), "/l.d/TORLAN_20240131(1)");
}

TEST_F(DailyRotatingFileSink, FirstStartOfADayCreatesThePlainFile) {
    auto now = localTime(2024, 1, 31, 12, 0, 0);
    auto sink = makeSink(now);
    logAt(*sink, now, "hello");
    EXPECT_EQ(read("HVXLIB_LOG_20240131.log"), "hello");
}

TEST_F(DailyRotatingFileSink, RestartOnTheSameDayAppendsToTheHighestIndex) {
    touch("HVXLIB_LOG_20240131.log", "a\n");
    touch("HVXLIB_LOG_20240131(1).log", "b\n");
    touch("HVXLIB_LOG_20240131(2).log", "c\n");
    auto now = localTime(2024, 1, 31, 12, 0, 0);
    auto sink = makeSink(now);
    logAt(*sink, now, "d\n");
    // Only the highest existing index is appended to; lower ones keep their content.
    EXPECT_EQ(read("HVXLIB_LOG_20240131(2).log"), "c\nd\n");
    EXPECT_EQ(read("HVXLIB_LOG_20240131.log"), "a\n");
}

TEST_F(DailyRotatingFileSink, PassingTheSizeLimitOpensTheNextIndex) {
    touch("HVXLIB_LOG_20240131.log", "12345");
    auto now = localTime(2024, 1, 31, 12, 0, 0);
    auto sink = makeSink(now, 10);
    // The file holds 5 bytes beforehand, so abcde brings it to exactly 10.
    logAt(*sink, now, "abcde");  // exactly at the limit: stays
    logAt(*sink, now, "f");      // past it: next index
    logAt(*sink, now, "g");
    EXPECT_EQ(read("HVXLIB_LOG_20240131.log"), "12345abcde");
    EXPECT_EQ(read("HVXLIB_LOG_20240131(1).log"), "fg");
}

TEST_F(DailyRotatingFileSink, FirstLineAfterTheRotationTimeGoesToTheNextDaysPlainFile) {
    auto now = localTime(2024, 1, 31, 12, 0, 0);
    auto sink = makeSink(now, 4);
    logAt(*sink, now, "1234");
    logAt(*sink, now, "5");  // to (1) by size
    // 23:58:59 is just before the 23:59 rotation time, so 6 still goes to (1); 7, after midnight,
    // opens the next day's plain file with no index.
    logAt(*sink, localTime(2024, 1, 31, 23, 58, 59), "6");
    logAt(*sink, localTime(2024, 2, 1, 0, 0, 1), "7");
    logAt(*sink, localTime(2024, 2, 1, 9, 0, 0), "8");
    EXPECT_EQ(read("HVXLIB_LOG_20240131(1).log"), "56");
    EXPECT_EQ(read("HVXLIB_LOG_20240201.log"), "78");
}

TEST_F(DailyRotatingFileSink, PruningKeepsTheLastTenDays) {
    const char* kept[] = {"HVXLIB_LOG_20240122.log", "HVXLIB_LOG_20240130(3).log",
                          "notes_2024AB01.txt", "readme.txt", "HVXLIB_LOG_20240231.log"};
    const char* deleted[] = {"HVXLIB_LOG_20240121.log", "HVXLIB_LOG_20231231(1).log",
                             "TORLAN_20200101.log"};
    for (const char* name : kept)
        touch(name);
    for (const char* name : deleted)
        touch(name);
    fs::create_directory(dir_ / "old_20200101");

    // Pruning happens at construction with days 10 and today 31 January: 22 January is the oldest
    // date kept and 21 January goes, as do older dated files of another base name. Names without a
    // real date, like 2024AB01 or 31 February, and directories stay.
    auto sink = makeSink(localTime(2024, 1, 31, 12, 0, 0), 0, 10);

    const auto present = files();
    for (const char* name : kept)
        EXPECT_TRUE(present.count(name)) << name;
    for (const char* name : deleted)
        EXPECT_FALSE(present.count(name)) << name;
    EXPECT_TRUE(present.count("old_20200101"));
    // Today's file is created at construction too.
    EXPECT_TRUE(present.count("HVXLIB_LOG_20240131.log"));
}

TEST_F(DailyRotatingFileSink, RejectsAnInvalidRotationTime) {
    // Hour 24 and minute 60 are each one past the highest valid value.
    for (auto [hour, minute] : {std::pair{24, 0}, std::pair{0, 60}}) {
        try {
            Sink sink(base_, hour, minute, 0, 0);
            FAIL() << "constructed with " << hour << ":" << minute;
        } catch (const spdlog::spdlog_ex& e) {
            EXPECT_STREQ(e.what(), "daily_file_sink: Invalid rotation time in ctor");
        }
    }
}

}  // namespace

/*
 * Tests the record file helpers: the .cih header path for a .mdat file, picking a record name no
 * file takes yet, formatting and parsing header text with its optional trigger lines, writing,
 * reserving and updating header files, and MdatWriter, which writes fixed-size frames.
 * RecordFilesTest gives each test its own folder from test_home::TestFolder, and touch creates a
 * one-byte file there.
 */
#include "arventa/record/record_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include "arventa/record/record_reader.h"
#include "build_paths.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using arventa::record::CihHeader;
using arventa::record::cihPathFor;
using arventa::record::MdatWriter;
using arventa::record::TriggerMark;
using arventa::record::uniqueRecordPath;

class RecordFilesTest : public ::testing::Test {
  protected:
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
    static std::string readAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_home::TestFolder folder_{"record"};
    const fs::path& dir_ = folder_.path();
};

// Only a final .mdat extension, in any case, is replaced; any other name gets .cih appended, even
// one with .mdat inside it.
TEST(CihPathFor, ReplacesMdatInAnyCaseAndAppendsOtherwise) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x.MDAT", "x.cih"},    {"x.mdat", "x.cih"},    {"dir/rec.Mdat", "dir/rec.cih"},
        {"x.dat", "x.dat.cih"}, {"noext", "noext.cih"}, {"a.mdat.bak", "a.mdat.bak.cih"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cihPathFor(c.in), fs::path(c.out)) << c.in;
    }
}

TEST_F(RecordFilesTest, UniqueRecordPathKeepsAFreeNameAndNumbersATakenOne) {
    EXPECT_EQ(uniqueRecordPath(dir_ / "a.mdat"), dir_ / "a.mdat");
    // An empty path comes back empty.
    EXPECT_EQ(uniqueRecordPath(fs::path()), fs::path());

    touch("a.mdat");
    // A taken name gets _001 before the extension.
    EXPECT_EQ(uniqueRecordPath(dir_ / "a.mdat"), dir_ / "a_001.mdat");

    // A leftover header alone also takes the name, for the plain and the numbered names.
    touch("b.cih");
    EXPECT_EQ(uniqueRecordPath(dir_ / "b.mdat"), dir_ / "b_001.mdat");
    touch("a_001.cih");
    EXPECT_EQ(uniqueRecordPath(dir_ / "a.mdat"), dir_ / "a_002.mdat");

    touch("noext");
    // A name without an extension gets the number at its end.
    EXPECT_EQ(uniqueRecordPath(dir_ / "noext"), dir_ / "noext_001");

    // A device or a pipe holds no record: frames aimed at it go to it.
    EXPECT_EQ(uniqueRecordPath("/dev/null"), fs::path("/dev/null"));
    ASSERT_EQ(::mkfifo((dir_ / "pipe.mdat").c_str(), 0600), 0);
    EXPECT_EQ(uniqueRecordPath(dir_ / "pipe.mdat"), dir_ / "pipe.mdat");
}

TEST_F(RecordFilesTest, UniqueRecordPathLogsAndKeepsThePathWhenEveryNumberIsTaken) {
    touch("c.mdat");
    // %03d pads to three digits, so numbers from 1000 on are written with four; header files alone
    // suffice, since a .cih takes the name.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "c_%03d.cih", n);
        touch(name);
    }
    std::vector<std::string> lines;
    // With every number from 1 to 9999 taken, the original path comes back and one warning line
    // goes to the log callback.
    EXPECT_EQ(uniqueRecordPath(dir_ / "c.mdat", [&](std::string_view l) { lines.emplace_back(l); }),
              dir_ / "c.mdat");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[WARN] no free record file name :", 0), 0u);
}

// A recorder's header with every field set, so a changed field shows.
CihHeader fullHeader() {
    CihHeader header;
    header.framerate = 1000;
    header.shutterFps = 2000;
    header.exposeOn = 32500;
    header.exposeOff = 32400;
    header.width = 800;
    header.height = 600;
    header.frameSize = 120016;
    header.frameCount = 200;
    std::array<std::uint16_t, 64> table;
    // The table holds 1 to 64, so its written form is those numbers separated by single spaces.
    std::iota(table.begin(), table.end(), std::uint16_t{1});
    header.quantization = table;
    header.fileType = 2;
    header.colorType = 1;
    header.dropFrames = 3;
    return header;
}

TEST(FormatCih, WritesEveryLineInOrderWithoutATrailingNewline) {
    CihHeader header = fullHeader();
    std::string expectedTable;
    for (int i = 1; i <= 64; ++i) {
        expectedTable += (i > 1 ? " " : "") + std::to_string(i);
    }
    // Lines are key:value pairs in a fixed order joined by \n, with no newline after the last.
    EXPECT_EQ(arventa::record::formatCih(header),
              "framerate:1000\nshutterFps:2000\nexposeon:32500\nexposeoff:32400\nwidth:800\n"
              "height:600\nframesize:120016\nframecount:200\nquantization:" +
                  expectedTable + "\nfiletype:2\ncolortype:1\ndropframe:3");

    // Without a table the quantization line is left out and framecount is followed directly by
    // filetype.
    header.quantization.reset();
    const std::string withoutTable = arventa::record::formatCih(header);
    EXPECT_EQ(withoutTable.find("quantization"), std::string::npos);
    EXPECT_NE(withoutTable.find("framecount:200\nfiletype:2"), std::string::npos);
}

TEST(TriggerLines, FollowTheOtherLinesAndReadBackWhileEveryOtherFieldReadsTheSame) {
    CihHeader header = fullHeader();
    const std::string plain = arventa::record::formatCih(header);
    // Trigger lines come after every other line, in the order frame, source, time.
    header.trigger = TriggerMark{42, "camera", "20261215T081502.123Z"};
    EXPECT_EQ(arventa::record::formatCih(header),
              plain + "\ntriggerframe:42\ntriggersource:camera\ntriggertime:20261215T081502.123Z");

    const struct {
        const char* name;
        std::string before, after;  // around the plain lines
        std::optional<TriggerMark> trigger;
    } cases[] = {
        {"none", "", "", std::nullopt},
        {"written", "", "\ntriggerframe:42\ntriggersource:camera\ntriggertime:20261215T081502.123Z",
         TriggerMark{42, "camera", "20261215T081502.123Z"}},
        {"first, blanks, CRLF", "triggersource: manual \r\ntriggerframe: 7\r\n", "\r",
         TriggerMark{7, "manual", ""}},
        {"no frame line", "", "\ntriggersource:camera\ntriggertime:20260101T000000.000Z",
         std::nullopt},
        {"a time with colons is no line", "", "\ntriggerframe:1\ntriggertime:2026-01-01T00:00:00Z",
         TriggerMark{1, "", ""}},
    };
    // Each case wraps the plain header text with extra lines. Parsing trims blanks and the CR of
    // CRLF lines, takes lines in any order, and sets a trigger only when a triggerframe line is
    // present; a time with more than one colon is not read as a line, so the time stays empty.
    // Once the trigger is reset, formatting must give back the plain text, so no other field
    // changed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CihHeader parsed = arventa::record::parseCih(c.before + plain + c.after);
        ASSERT_EQ(parsed.trigger.has_value(), c.trigger.has_value());
        if (c.trigger) {
            EXPECT_EQ(parsed.trigger->frame, c.trigger->frame);
            EXPECT_EQ(parsed.trigger->source, c.trigger->source);
            EXPECT_EQ(parsed.trigger->time, c.trigger->time);
        }
        parsed.trigger.reset();
        EXPECT_EQ(arventa::record::formatCih(parsed), plain);
    }
}

// A header reserved with frame count 0 and trigger frame 0 must already be as long as the same
// header with both at the largest 64-bit value, so the final header can overwrite it in place.
TEST_F(RecordFilesTest, AReservedTriggerHeaderHasRoomForItsLongestFinalForm) {
    CihHeader header = fullHeader();
    header.frameCount = 0;
    header.trigger = TriggerMark{0, "manual", "20261215T081502.123Z"};
    const fs::path path = dir_ / "t.cih";
    std::string error;
    ASSERT_TRUE(arventa::record::reserveCihFile(path, header, &error)) << error;
    const std::string reserved = readAll(path);

    CihHeader longest = header;
    longest.frameCount = std::numeric_limits<std::uint64_t>::max();
    longest.trigger->frame = std::numeric_limits<std::uint64_t>::max();
    EXPECT_GE(reserved.size(), arventa::record::formatCih(longest).size());
    const CihHeader parsed = arventa::record::parseCih(reserved);
    ASSERT_TRUE(parsed.trigger);
    EXPECT_EQ(parsed.trigger->source, "manual");
    EXPECT_EQ(parsed.trigger->time, "20261215T081502.123Z");

    // Updating in place keeps the file size and writes the new text at the start.
    ASSERT_TRUE(arventa::record::updateCihFile(path, longest, &error)) << error;
    EXPECT_EQ(readAll(path).size(), reserved.size());
    const std::string longestText = arventa::record::formatCih(longest);
    EXPECT_EQ(readAll(path).substr(0, longestText.size()), longestText);
}

TEST_F(RecordFilesTest, WriteCihFileStoresTheTextExactly) {
    CihHeader header;
    header.frameCount = 3;
    const fs::path path = dir_ / "r.cih";
    // The old, longer content must be cut off, not left behind the new header.
    std::ofstream(path) << "old content that is longer than the new header, to be truncated......"
                           "..............................................................";
    std::string error;
    ASSERT_TRUE(arventa::record::writeCihFile(path, header, &error)) << error;
    EXPECT_EQ(readAll(path), arventa::record::formatCih(header));

    // A file in a folder that does not exist fails, and the error names the path.
    EXPECT_FALSE(arventa::record::writeCihFile(dir_ / "missing" / "r.cih", header, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST_F(RecordFilesTest, MdatWriterPadsFramesToTheFrameSizeAndCountsThem) {
    const fs::path path = dir_ / "f.mdat";
    std::string error;
    auto writer = MdatWriter::create(path, 8, &error);
    ASSERT_TRUE(writer) << error;
    const std::uint8_t shortFrame[3] = {1, 2, 3};
    const std::uint8_t longFrame[10] = {9, 9, 9, 9, 9, 9, 9, 9, 7, 7};
    // With frame size 8, the 3-byte frame is zero-padded to 8 bytes and the 10-byte frame cut to
    // its first 8; \11 is octal for 9.
    EXPECT_TRUE(writer->write(shortFrame, sizeof shortFrame));
    EXPECT_TRUE(writer->write(longFrame, sizeof longFrame));
    EXPECT_TRUE(writer->close());
    EXPECT_EQ(writer->frameCount(), 2u);
    EXPECT_EQ(readAll(path), std::string("\1\2\3\0\0\0\0\0\11\11\11\11\11\11\11\11", 16));
}

TEST_F(RecordFilesTest, MdatWriterAppendsBehindTheFramesOfARecord) {
    const fs::path path = dir_ / "more.mdat";
    const std::uint8_t a[4] = {1, 1, 1, 1};
    const std::uint8_t b[4] = {2, 2, 2, 2};
    {
        auto writer = MdatWriter::create(path, 4, nullptr);
        ASSERT_TRUE(writer && writer->write(a, 4) && writer->close());
    }
    std::string error;
    // append is given the count of frames already in the file, here 1, and counts on from it.
    auto writer = MdatWriter::append(path, 4, 1, &error);
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(writer->write(b, 4));
    EXPECT_TRUE(writer->close());
    EXPECT_EQ(writer->frameCount(), 2u);
    EXPECT_EQ(readAll(path), std::string("\1\1\1\1\2\2\2\2", 8));
    // A frame size of 0 is refused, and the existing record stays as it was.
    EXPECT_FALSE(MdatWriter::append(path, 0, 2, &error));
    EXPECT_EQ(readAll(path).size(), 8u);
}

TEST_F(RecordFilesTest, MdatWriterDeletesARecordWithoutFrames) {
    const fs::path path = dir_ / "empty.mdat";
    {
        auto writer = MdatWriter::create(path, 8, nullptr);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(fs::exists(path));
    }  // destroyed without a frame
    // A writer destroyed without writing a frame removes the file it created.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(RecordFilesTest, MdatWriterReportsAFileItCannotCreate) {
    std::string error;
    EXPECT_FALSE(MdatWriter::create(dir_ / "missing" / "x.mdat", 8, &error));
    // The message names the path and the system's text for the error.
    EXPECT_EQ(error, "Failed to create " + (dir_ / "missing" / "x.mdat").string() + ": " +
                         std::strerror(ENOENT));
}

TEST_F(RecordFilesTest, MdatWriterReportsAFullDiskAndKeepsTheDevice) {
    // /dev/full refuses every byte once the 16 MiB buffer spills over.
    std::string error;
    // Frames of 1 MiB; up to 40 are tried, so the failure comes within the loop.
    auto writer = MdatWriter::create("/dev/full", 1 << 20, &error);
    ASSERT_TRUE(writer) << error;
    const std::vector<std::uint8_t> frame(1 << 20, 0x5A);
    bool failed = false;
    for (int i = 0; i < 40 && !failed; ++i) {
        failed = !writer->write(frame.data(), frame.size());
    }
    EXPECT_TRUE(failed);
    // After a failed write the writer is closed and refuses further frames.
    EXPECT_FALSE(writer->isOpen());
    EXPECT_FALSE(writer->write(frame.data(), frame.size()));
    // The message tells how many frames were recorded before the failure.
    EXPECT_EQ(writer->error(), "Failed to write /dev/full (disk full?). Recorded " +
                                   std::to_string(writer->frameCount()) + " frame(s). (" +
                                   std::strerror(ENOSPC) + ")");
    EXPECT_LT(writer->frameCount(), 40u);
    // The device itself is not removed after the failure.
    EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace

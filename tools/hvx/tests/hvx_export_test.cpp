// "hvx export" as a user runs it: what it writes for a range and step, what
// it refuses (with status 2 and the reason), and a full disk (status 1, no
// partial output).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_paths.h"
#include "platform/process.h"
#include "platform/testing/small_disk.h"
#include "test_record.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own emptied folder. The names of parameterized tests contain '/', which makes
// nested folders, so create_directories is needed.
class HvxExport : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(build_paths::kTestHome) / info->test_suite_name() / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    struct Run {
        int status = -1;
        std::string output;
    };
    // Runs the tool with the given arguments after "export". The status stays -1 if the start
    // fails or the wait returns nothing, and the log is read either way.
    Run hvxExport(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {build_paths::kHvxProgram, "export"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const fs::path log = dir_ / "hvx-output.txt";
        auto child = platform::ChildProcess::start(command, log);
        EXPECT_TRUE(child.has_value());
        Run run;
        if (child) {
            run.status = child->wait(120000).value_or(-1);
        }
        run.output = export_test::fileText(log);
        return run;
    }

    fs::path dir_;
};

// One export run: the record to use, the options, the expected exit status and output text, and
// the frame files left in the output folder.
struct CommandCase {
    const char* name;
    const char* record;  // file name in the record folder
    std::vector<std::string> options;
    bool existingFrame;  // rec_000000.tif is in the output folder already
    int status;
    const char* message;      // part of the output
    std::vector<int> frames;  // the files in the output folder afterwards
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class ExportCommand : public HvxExport, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ExportCommand, WritesTheRangeOrRefusesWithTheReason) {
    const CommandCase& c = GetParam();
    const fs::path records = dir_ / "records";
    // The good pair, rec.cih and rec.mdat, with six frames numbered 0 to 5.
    const fs::path cih = export_test::writeRecord(records, export_test::RecordSpec{});
    // The ways a record can be unusable, beside the good one.
    std::ofstream(records / "rec.txt") << export_test::fileText(cih);
    // A valid header with no .mdat beside it.
    std::ofstream(records / "lonely.cih") << export_test::fileText(cih);
    // broken.cih gets real frame data, so only its header can make it fail.
    fs::copy_file(records / "rec.mdat", records / "broken.mdat");
    std::string header = export_test::fileText(cih);
    // The 16 characters from the key are replaced by the 13-character key alone, so the three
    // characters after "quantization:" are removed.
    header.replace(header.find("quantization:"), 16, "quantization:");  // drops a value
    std::ofstream(records / "broken.cih") << header;

    const fs::path out = dir_ / "out";
    if (c.existingFrame) {
        fs::create_directories(out);
        // A file the export would write as frame 0; its content shows whether it was replaced.
        std::ofstream(out / "rec_000000.tif") << "older";
    }
    std::vector<std::string> arguments = {(records / c.record).string(), out.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Run run = hvxExport(arguments);

    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    std::vector<std::string> expected;
    // Turns frame numbers into expected names, so 3 becomes rec_000003.tif.
    for (int frame : c.frames) {
        char name[32];
        std::snprintf(name, sizeof name, "rec_%06d.tif", frame);
        expected.push_back(name);
    }
    std::vector<std::string> files;
    // A refused export may never create the output folder, which counts as no files.
    if (fs::is_directory(out)) {
        for (const auto& entry : fs::directory_iterator(out)) {
            files.push_back(entry.path().filename().string());
        }
    }
    // directory_iterator order is unspecified, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
}

// RangeAndStep walks 1, 3, 5 (first 1, step 2, up to 5). ExistingOutput is refused and leaves only
// the older frame 0. A refusal writes nothing else.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportCommand,
    ::testing::Values(
        CommandCase{"WholeRecord", "rec.cih", {}, false, 0, "Wrote 6 frames", {0, 1, 2, 3, 4, 5}},
        CommandCase{"RangeAndStep",
                    "rec.cih",
                    {"--first", "1", "--last", "5", "--step", "2"},
                    false,
                    0,
                    "Wrote 3 frames",
                    {1, 3, 5}},
        CommandCase{"LastOutsideTheRecord",
                    "rec.cih",
                    {"--last", "6"},
                    false,
                    2,
                    "last frame 6 is outside the record (frames 0 to 5)",
                    {}},
        CommandCase{"FirstAfterLast",
                    "rec.cih",
                    {"--first", "4", "--last", "2"},
                    false,
                    2,
                    "first frame 4 is after last frame 2",
                    {}},
        CommandCase{
            "ExistingOutput", "rec.cih", {}, true, 2, "already exists (--force replaces it)", {0}},
        CommandCase{"ExistingOutputForced",
                    "rec.cih",
                    {"--force", "--quiet"},
                    true,
                    0,
                    "",
                    {0, 1, 2, 3, 4, 5}},
        CommandCase{"NotACih", "rec.txt", {}, false, 2, "Unavailable suffix", {}},
        CommandCase{"NoMdat", "lonely.cih", {}, false, 2, "Couldn't open dat file", {}},
        CommandCase{"BadHeader", "broken.cih", {}, false, 2, "Invalid cih : quantization", {}},
        CommandCase{"UnknownFormat",
                    "rec.cih",
                    {"--format", "jpeg"},
                    false,
                    2,
                    "--format is tiff or png",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the output name under the small disk; the name generator calls "frames"
// TiffSequence and anything else Ffv1.
class FullDisk : public HvxExport, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullDisk, StopsWithTheSystemsReasonAndLeavesNothingBehind) {
    const fs::path disk = dir_ / "disk";
    // A 1m tmpfs mounted for this test alone; without it the test is skipped.
    const auto mounted = platform::testing::SmallDisk::mount(disk, "1m");
    if (!mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount)";
    }
    // A colour record of 30 frames with 240 lines, which the test expects not to fit on the 1m
    // disk.
    export_test::RecordSpec spec;
    spec.colour = true;
    spec.height = 240;
    spec.frames = 30;
    const fs::path cih = export_test::writeRecord(dir_ / "records", spec);
    const Run run = hvxExport({cih.string(), (disk / GetParam()).string()});

    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
    // An empty mount point means the export removed whatever it had written before the disk
    // filled.
    EXPECT_TRUE(fs::is_empty(disk)) << "partial output left on the disk";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDisk, ::testing::Values("frames", "out.mkv"),
                         [](const auto& info) {
                             return std::string(info.param) == "frames" ? "TiffSequence" : "Ffv1";
                         });

}  // namespace

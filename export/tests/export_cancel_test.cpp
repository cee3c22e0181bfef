// A cancelled export leaves no partial output behind, and an output it was
// to replace stays as it was.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "build_paths.h"
#include "hvx_export/export_job.h"
#include "test_record.h"

namespace {

namespace fs = std::filesystem;
using hvx_export::ExportJob;
using hvx_export::ExportOptions;
using hvx_export::ExportStatus;

// One export target; when existing is set the test first writes an older file at the output and
// sets force so that the export may replace it.
struct CancelCase {
    const char* name;
    const char* output;
    bool existing;  // an older output is there (and --force given)
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

class CancelledExport : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledExport, RemovesWhatItWroteAndKeepsWhatWasThere) {
    const CancelCase& c = GetParam();
    // Each case gets its own folder, emptied first so that files from an earlier run cannot decide
    // the checks below.
    const fs::path dir = fs::path(build_paths::kTestHome) / "cancel" / c.name;
    fs::remove_all(dir);
    export_test::RecordSpec spec;
    spec.frames = 12;
    ExportOptions options;
    options.record = export_test::writeRecord(dir / "record", spec);
    options.output = dir / c.output;
    options.force = c.existing;
    if (c.existing) {
        // The text "older" is what the final check compares against, proving that the replaced
        // file was left untouched.
        std::ofstream(options.output) << "older";
    }
    std::string refusal;
    auto job = ExportJob::prepare(options, &refusal);
    ASSERT_TRUE(job) << refusal;
    std::atomic<bool> cancel{false};
    std::uint64_t seen = 0;
    const auto result = job->run(
        [&](std::uint64_t done, std::uint64_t total) {
            seen = done;
            EXPECT_EQ(total, 12u);
            // Cancelling after 5 of the 12 frames; the later check that seen is still 5 requires
            // that no progress is reported once the job has seen the flag.
            if (done == 5) {
                cancel = true;
            }
        },
        &cancel);

    EXPECT_EQ(result.status, ExportStatus::Cancelled);
    EXPECT_EQ(seen, 5u);
    // Neither the temporary .part file nor, when there was no older output, the output itself may
    // remain.
    EXPECT_FALSE(fs::exists(options.output.string() + ".part"));
    if (c.existing) {
        EXPECT_EQ(export_test::fileText(options.output), "older");
    } else {
        EXPECT_FALSE(fs::exists(options.output));
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CancelledExport,
                         ::testing::Values(CancelCase{"TiffSequence", "frames", false},
                                           CancelCase{"Ffv1", "out.mkv", false},
                                           CancelCase{"ReplacingAVideo", "out.mp4", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

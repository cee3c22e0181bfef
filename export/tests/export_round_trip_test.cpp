// Records of the virtual camera's frames exported and read back through
// libtiff, libpng and libavcodec: the lossless formats give exactly what
// HVX_DecodeData gives, the lossy videos open with the right frames, size
// and rate, and the summary counts the drop report's marks.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "build_paths.h"
#include "hvx_export/export_job.h"
#include "png_reader.h"
#include "test_folder.h"
#include "test_record.h"
#include "video_reader.h"

namespace {

namespace fs = std::filesystem;
using hvx_export::ExportJob;
using hvx_export::ExportOptions;
using hvx_export::ExportResult;
using hvx_export::ExportStatus;
using hvx_export::OutputFormat;

// What readTiff found: zeros and empty strings when the file cannot be opened, and empty pixels
// when a scanline cannot be read.
struct ReadTiff {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    std::string description;
    std::vector<std::uint8_t> pixels;
};

// A row is sized as width × samples bytes, so this reads 8-bit interleaved pictures; an 800-wide
// colour frame gives 2400 bytes a row.
ReadTiff readTiff(const fs::path& path) {
    ReadTiff read;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return read;
    }
    std::uint16_t samples = 0;
    char* description = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &read.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &read.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) == 1) {
        // The string belongs to the TIFF handle and is freed by TIFFClose, so it is copied here.
        read.description = description;
    }
    read.channels = samples;
    const std::size_t row = std::size_t(read.width) * samples;
    read.pixels.resize(row * read.height);
    for (std::uint32_t y = 0; y < read.height; ++y) {
        if (TIFFReadScanline(tiff, read.pixels.data() + row * y, y) != 1) {
            // Clearing the pixels makes the later comparison fail instead of matching a picture
            // that was only partly read.
            read.pixels.clear();
            break;
        }
    }
    TIFFClose(tiff);
    return read;
}

class ExportTest : public ::testing::Test {
  protected:
    // Prepares and runs with no progress callback; a refused preparation fails the test and
    // returns a default-constructed result, whose status the callers then assert.
    ExportResult exportRecord(const ExportOptions& options) {
        std::string refusal;
        auto job = ExportJob::prepare(options, &refusal);
        EXPECT_TRUE(job) << refusal;
        if (!job) {
            return {};
        }
        return job->run({});
    }

    test_home::TestFolder folder_;
    // Declared after folder_, so it binds to a path that already exists.
    const fs::path& dir_ = folder_.path();
};

struct LosslessCase {
    const char* name;
    bool colour;
    const char* output;  // a folder, or a .mkv file
    // Set for image sequences; std::nullopt for the .mkv cases, whose output is a single video
    // file.
    std::optional<OutputFormat> sequence;
};

void PrintTo(const LosslessCase& c, std::ostream* out) {
    *out << c.name;
}

class LosslessRoundTrip : public ExportTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessRoundTrip, EveryFrameReadsBackExactlyAsHvxlibDecodesIt) {
    const LosslessCase& c = GetParam();
    export_test::RecordSpec spec;
    spec.colour = c.colour;
    spec.frames = 5;
    const fs::path cih = export_test::writeRecord(dir_ / "record", spec);
    ExportOptions options;
    options.record = cih;
    options.output = dir_ / c.output;
    options.sequenceFormat = c.sequence;
    // Gains that are not 1.0 show that the export decodes with them.
    options.gains = c.colour ? hvx_export::Gains{1.25, 1.0, 0.75} : hvx_export::Gains{};
    const ExportResult result = exportRecord(options);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.error;
    EXPECT_EQ(result.written, 5u);
    EXPECT_EQ(result.undecodable, 0u);
    const int channels = c.colour ? 3 : 1;

    std::vector<std::vector<std::uint8_t>> pictures;
    // The .mkv cases read one FFV1 file; the others read one file a frame from the output folder.
    if (fs::path(c.output).extension() == ".mkv") {
        const auto video = export_test::readVideo(options.output);
        ASSERT_TRUE(video.opened);
        EXPECT_EQ(video.codec, "ffv1");
        // 2000 is the RecordSpec default framerate, carried into the container tag.
        EXPECT_EQ(video.recordingRate, "2000");
        pictures = video.pictures;
    } else {
        for (int i = 0; i < spec.frames; ++i) {
            const fs::path file =
                options.output / hvx_export::sequenceFileName("rec", i, *c.sequence);
            if (*c.sequence == OutputFormat::Png) {
                const auto png = hvx::testing::decodePngFile(file);
                ASSERT_TRUE(png) << file;
                EXPECT_EQ(png->channels, channels);
                // The text chunk is stored uncompressed.
                EXPECT_NE(
                    export_test::fileText(file).find("record:rec\nframe:" + std::to_string(i) +
                                                     "\nsequence:" + std::to_string(i)),
                    std::string::npos);
                pictures.push_back(png->pixels);
            } else {
                const ReadTiff tiff = readTiff(file);
                EXPECT_EQ(tiff.channels, channels);
                // 800 is the network frame width writeRecord uses, and 32 is the RecordSpec
                // default height.
                EXPECT_EQ(tiff.width, 800u);
                EXPECT_EQ(tiff.height, 32u);
                const std::string expected = "record:rec\nframe:" + std::to_string(i) +
                                             "\nsequence:" + std::to_string(i) + "\ntime:";
                // rfind at position 0 checks that the description starts with the expected lines;
                // the text after them is the camera time in seconds.
                ASSERT_EQ(tiff.description.rfind(expected, 0), 0u) << tiff.description;
                EXPECT_NEAR(std::stod(tiff.description.substr(expected.size())),
                            export_test::frameTime(i), 1e-5);
                pictures.push_back(tiff.pixels);
            }
        }
    }
    ASSERT_EQ(pictures.size(), std::size_t(spec.frames));
    for (int i = 0; i < spec.frames; ++i) {
        // The reference comes from HVXLIB with the same gains, so any difference is the export's,
        // not the decoder's.
        const auto expected = export_test::decodedFrame(cih, i, options.gains);
        // Grey frames are 800 × 32 = 25600 bytes and colour frames 76800, three bytes a pixel.
        ASSERT_EQ(expected.size(), std::size_t(800) * 32 * channels);
        EXPECT_TRUE(pictures[i] == expected) << "frame " << i << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessRoundTrip,
    ::testing::Values(LosslessCase{"GreyTiff", false, "frames", OutputFormat::Tiff},
                      LosslessCase{"ColourTiff", true, "frames", OutputFormat::Tiff},
                      LosslessCase{"GreyPng", false, "frames", OutputFormat::Png},
                      LosslessCase{"ColourPng", true, "frames", OutputFormat::Png},
                      LosslessCase{"GreyFfv1", false, "out.mkv", std::nullopt},
                      LosslessCase{"ColourFfv1", true, "out.mkv", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct SharingCase {
    const char* name;
    const char* output;
    const char* codec;
};

void PrintTo(const SharingCase& c, std::ostream* out) {
    *out << c.name;
}

class SharingVideo : public ExportTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(SharingVideo, OpensWithTheStepsFramesAtThePlaybackRateAndKeepsTheRecordedRate) {
    export_test::RecordSpec spec;
    spec.colour = true;
    spec.frames = 7;
    spec.height = 40;
    ExportOptions options;
    options.record = export_test::writeRecord(dir_ / "record", spec);
    options.output = dir_ / GetParam().output;
    // Seven frames with a step of 2 give four written frames, which the frame count below checks.
    options.step = 2;  // frames 0, 2, 4, 6
    // 25 frames/s sets the playback rate only; the comment must still name the 2000 frames/s the
    // record was taken at.
    options.fps = 25;
    const ExportResult result = exportRecord(options);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.error;
    // The reported size must be that of the finished file, and no temporary .part may be left
    // beside it.
    EXPECT_EQ(result.outputBytes, fs::file_size(options.output));
    EXPECT_FALSE(fs::exists(options.output.string() + ".part"));

    const auto video = export_test::readVideo(options.output);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, GetParam().codec);
    EXPECT_EQ(video.frames, 4u);
    EXPECT_EQ(video.width, 800);
    EXPECT_EQ(video.height, 40);
    EXPECT_DOUBLE_EQ(video.frameRate, 25.0);
    EXPECT_NE(video.comment.find("recorded at 2000 frames/s"), std::string::npos) << video.comment;
}

INSTANTIATE_TEST_SUITE_P(Formats, SharingVideo,
                         ::testing::Values(SharingCase{"H264", "out.mp4", "h264"},
                                           SharingCase{"MotionJpeg", "out.avi", "mjpeg"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MarksCase {
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t step;
    // Expected counts of frames marked dropped and damaged among the frames the range and step
    // write.
    std::uint64_t dropped;
    std::uint64_t damaged;
};

void PrintTo(const MarksCase& c, std::ostream* out) {
    *out << c.name;
}

class DropMarksInRange : public ExportTest, public ::testing::WithParamInterface<MarksCase> {};

// Sequence numbers 0 1 2 5 6 7: the report marks frame 3 dropped (two frames
// lost before it); frame 4 arrived damaged.
TEST_P(DropMarksInRange, TheSummaryCountsWhatTheDropReportMarksAmongTheWrittenFrames) {
    const MarksCase& c = GetParam();
    export_test::RecordSpec spec;
    // Six sequence numbers for the six frames of the default RecordSpec; at() in writeRecord needs
    // one for each frame.
    spec.sequences = {0, 1, 2, 5, 6, 7};
    spec.damaged = {4};
    ExportOptions options;
    options.record = export_test::writeRecord(dir_ / "record", spec);
    options.output = dir_ / "frames";
    options.first = c.first;
    options.last = c.last;
    options.step = c.step;
    const ExportResult result = exportRecord(options);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.error;
    EXPECT_EQ(result.dropped, c.dropped);
    EXPECT_EQ(result.damaged, c.damaged);
    // Frame 3 is checked only when written: it lies in the range and on the step. When first
    // exceeds 3 the first test fails before the unsigned subtraction runs; for StepOverTheDrop, (3
    // − 0) % 2 = 1, so the check is skipped.
    if (c.first <= 3 && c.last >= 3 && (3 - c.first) % c.step == 0) {
        const ReadTiff tiff =
            readTiff(options.output / hvx_export::sequenceFileName("rec", 3, OutputFormat::Tiff));
        EXPECT_NE(tiff.description.find("\ndropped:1"), std::string::npos) << tiff.description;
    }
}

// Whole writes frames 0 to 5 and so counts 1 and 1; AfterTheDrop starts at 4, missing frame 3's
// mark; StepOverTheDrop writes 0, 2 and 4, keeping the damaged frame 4 but not frame 3.
INSTANTIATE_TEST_SUITE_P(Ranges, DropMarksInRange,
                         ::testing::Values(MarksCase{"Whole", 0, 5, 1, 1, 1},
                                           // The frame before the range decides frame 3's mark.
                                           MarksCase{"FromTheDrop", 3, 5, 1, 1, 1},
                                           MarksCase{"AfterTheDrop", 4, 5, 1, 0, 1},
                                           MarksCase{"StepOverTheDrop", 0, 5, 2, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

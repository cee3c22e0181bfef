// Export speed: frames/s of a TIFF sequence to memory-backed storage
// (/dev/shm), FFV1 and H.264 video, against decoding the same frames alone,
// in the same run. The goal: the TIFF sequence at least 0.6x decode-only
// (export is bound by the decoder and the encoders, not by the glue).
//
// usage: bench_export [FRAMES]   (default 150 frames of 800 x 600, grey and colour)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hvx_export/export_job.h"
#include "machine_load.h"
#include "test_record.h"

namespace {

namespace fs = std::filesystem;
using hvx_export::ExportJob;
using hvx_export::ExportOptions;
using hvx_export::RecordFrameSource;

constexpr double kTiffGoal = 0.6;

double decodeOnly(const fs::path& cih) {
    std::string error;
    auto source = RecordFrameSource::open(cih, &error);
    if (!source) {
        std::fprintf(stderr, "bench_export: %s\n", error.c_str());
        std::exit(1);
    }
    hvx_export::FrameInfo info;
    hvx_export::Picture picture;
    std::uint32_t status = 0;
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < source->header().frameCount; ++i) {
        source->read(i, &info);
        source->decode({}, &picture, &status);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return double(source->header().frameCount) / seconds;
}

double exportRate(const fs::path& cih, const fs::path& output) {
    ExportOptions options;
    options.record = cih;
    options.output = output;
    options.force = true;
    std::string refusal;
    auto job = ExportJob::prepare(options, &refusal);
    if (!job) {
        std::fprintf(stderr, "bench_export: %s\n", refusal.c_str());
        std::exit(1);
    }
    const auto result = job->run({});
    if (result.status != hvx_export::ExportStatus::Done) {
        std::fprintf(stderr, "bench_export: %s\n", result.error.c_str());
        std::exit(1);
    }
    fs::remove_all(output);
    return double(result.written) / result.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_export");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 150;
    const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir =
        shm / ("bench_export_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    bool met = true;
    for (const bool colour : {false, true}) {
        export_test::RecordSpec spec;
        spec.name = colour ? "colour" : "grey";
        spec.frames = frames;
        spec.height = 600;
        spec.colour = colour;
        const fs::path cih = export_test::writeRecord(dir, spec);
        // Twice each, the better run counts: a shared machine's noise only slows.
        double decode = 0, tiff = 0, ffv1 = 0, h264 = 0;
        for (int round = 0; round < 2; ++round) {
            decode = std::max(decode, decodeOnly(cih));
            tiff = std::max(tiff, exportRate(cih, dir / "frames"));
            ffv1 = std::max(ffv1, exportRate(cih, dir / "out.mkv"));
            h264 = std::max(h264, exportRate(cih, dir / "out.mp4"));
        }
        std::printf("%s, %d frames of 800 x 600:\n", spec.name.c_str(), frames);
        std::printf("  decode only      %7.1f frames/s\n", decode);
        std::printf("  TIFF to %-8s %7.1f frames/s  %.2fx decode-only (goal >= %.1fx)\n",
                    shm.c_str(), tiff, tiff / decode, kTiffGoal);
        std::printf("  FFV1 (.mkv)      %7.1f frames/s  %.2fx decode-only\n", ffv1, ffv1 / decode);
        std::printf("  H.264 (.mp4)     %7.1f frames/s  %.2fx decode-only\n", h264, h264 / decode);
        met = met && tiff / decode >= kTiffGoal;
    }
    fs::remove_all(dir);
    // A figure, not a test: the other benchmarks still run after a miss.
    std::printf("TIFF goal (>= %.1fx decode-only): %s\n", kTiffGoal, met ? "PASS" : "NOT MET");
    return 0;
}

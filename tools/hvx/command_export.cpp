// hvx export: the frames of a recorded pair as a TIFF or PNG sequence or as a
// video, through the export library the viewer uses too.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "hvx_export/export_job.h"
#include "platform/terminal.h"
#include "progress_line.h"

namespace hvx {

namespace {

using hvx_export::ExportJob;
using hvx_export::ExportOptions;
using hvx_export::ExportResult;
using hvx_export::ExportStatus;

// The progress line is redrawn at most every 100 ms, apart from the final frame.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Exit status 2 is used when ExportJob::prepare refuses the job. Status 1 is used when a prepared
// run ends cancelled or failed.
constexpr int kRefused = 2;
constexpr int kFailed = 1;

const CommandOption kExportOptions[] = {
    {"format", "FORMAT", "tiff or png: the files of a folder OUTPUT (default tiff)"},
    {"first", "N", "first frame to export, as the viewer numbers them (default 0)"},
    {"last", "N", "last frame to export (default the record's last)"},
    {"step", "K", "export every K-th frame of the range (default 1)"},
    {"fps", "R", "playback rate of a video in frames/s (default 30)"},
    {"gains", "R,G,B", "white-balance gains of a colour record (default 1,1,1)"},
    {"force", nullptr, "replace an existing output"},
    {"quiet", nullptr, "no progress line and no summary"},
};

// The whole text must be one finite number in (0, max]. "30fps" fails because strtod stops at 'f',
// "inf" and "nan" fail isfinite, and "0" and "" are refused too.
double parseNumber(const std::string& option, const std::string& text, double max) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
        value <= 0.0 || value > max) {
        char range[64];
        // %g keeps the limit short in the message: 16 prints as "16" and 1000000 as "1e+06".
        std::snprintf(range, sizeof range, "above 0 and at most %g", max);
        throw UsageError("--" + option + " needs a number " + range + ", not '" + text + "'");
    }
    return value;
}

// The text is split at each comma, and every piece is checked by parseNumber with a limit of 16.
// An empty piece, as in "1,,1", is therefore refused there under the --gains name.
hvx_export::Gains parseGains(const std::string& text) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // On the last piece `comma` is npos, so the length is huge and substr takes the rest of
        // the text.
        values.push_back(parseNumber("gains", text.substr(start, comma - start), 16.0));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // The count is checked only after every piece is parsed. "1,1" gives 2 values and "1,1,1,1"
    // gives 4, and both are refused.
    if (values.size() != 3) {
        throw UsageError("--gains needs three numbers R,G,B, not '" + text + "'");
    }
    return {values[0], values[1], values[2]};
}

ExportOptions exportOptionsFrom(const Arguments& arguments) {
    const std::vector<std::string>& words = arguments.positionals();
    // Exactly two bare words are needed: the record's .cih file, then the output.
    if (words.size() != 2) {
        throw UsageError("needs the record's .cih file and the output");
    }
    ExportOptions options;
    options.record = words[0];
    options.output = words[1];
    if (const auto format = arguments.value("format")) {
        // An unknown name makes sequenceFormatNamed return an empty result, which is turned into a
        // usage error naming both formats.
        options.sequenceFormat = hvx_export::sequenceFormatNamed(*format);
        if (!options.sequenceFormat) {
            throw UsageError("--format is tiff or png, not '" + *format + "'");
        }
    }
    if (const auto first = arguments.value("first")) {
        // This checks only that the number fits in 32 bits. Whether the range lies inside the
        // record is left to ExportJob::prepare.
        options.first = parseUnsigned64("first", *first, 0, UINT32_MAX);
    }
    if (const auto last = arguments.value("last")) {
        options.last = parseUnsigned64("last", *last, 0, UINT32_MAX);
    }
    if (const auto step = arguments.value("step")) {
        // A step of 0 is refused here, so the smallest step is every frame.
        options.step = parseUnsigned64("step", *step, 1, UINT32_MAX);
    }
    if (const auto fps = arguments.value("fps")) {
        // A playback rate above 0 and at most 1000000 frames/s is accepted.
        options.fps = parseNumber("fps", *fps, 1'000'000.0);
    }
    if (const auto gains = arguments.value("gains")) {
        options.gains = parseGains(*gains);
    }
    options.force = arguments.has("force");
    return options;
}

// Sizes of 1 MiB and above are shown in MiB, smaller ones in KiB. For example, 1572864 bytes gives
// "1.5 MiB" and 512 bytes gives "0.5 KiB".
std::string sizeText(std::uint64_t bytes) {
    char text[64];
    if (bytes >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
    }
    return text;
}

void printSummary(const ExportJob& job, const ExportOptions& options, const ExportResult& result) {
    std::printf("Wrote %llu frames to %s (%s)\n", static_cast<unsigned long long>(result.written),
                options.output.string().c_str(), hvx_export::formatName(job.format()));
    std::printf("  time               %.1f s (%.1f frames/s)\n", result.seconds,
                result.seconds > 0.0 ? double(result.written) / result.seconds : 0.0);
    std::printf("  output size        %s\n", sizeText(result.outputBytes).c_str());
    // The "encoded as" line appears only when the job reports a non-empty adjusted description.
    if (!job.adjusted().empty()) {
        std::printf("  encoded as         %s\n", job.adjusted().c_str());
    }
    std::printf("  dropped frames     %llu (frames lost before them; exported as they are)\n",
                static_cast<unsigned long long>(result.dropped));
    std::printf("  damaged frames     %llu (exported as they are)\n",
                static_cast<unsigned long long>(result.damaged));
    // The undecodable line is printed only when at least one frame could not be decoded.
    if (result.undecodable > 0) {
        std::printf("  undecodable        %llu (written black)\n",
                    static_cast<unsigned long long>(result.undecodable));
    }
}

int runExport(const Arguments& arguments) {
    const ExportOptions options = exportOptionsFrom(arguments);
    const bool quiet = arguments.has("quiet");
    std::string refusal;
    // On refusal `job` is empty and `refusal` holds the reason. The job's format, range and header
    // are read from the prepared job from here on.
    const auto job = ExportJob::prepare(options, &refusal);
    if (!job) {
        // The hint is added by matching the end of the reason text, so it appears only for a
        // refusal ending in "already exists".
        if (refusal.ends_with("already exists")) {
            refusal += " (--force replaces it)";
        }
        std::fprintf(stderr, "hvx export: %s\n", refusal.c_str());
        return kRefused;
    }
    if (!quiet) {
        const auto& header = job->header();
        std::printf(
            "Exporting frames %llu to %llu (%llu frames) of %s: %u x %u %s, recorded at %u "
            "frames/s\n",
            static_cast<unsigned long long>(job->first()),
            static_cast<unsigned long long>(job->last()),
            static_cast<unsigned long long>(job->frameCount()), options.record.string().c_str(),
            header.width, header.height, job->channels() == 3 ? "colour" : "grey",
            header.framerate);
        // Flushed so the header line is out before the export and its progress output start.
        std::fflush(stdout);
    }

    // Ctrl+C ends the export like a cancel: nothing half-written stays.
    platform::catchInterrupt();
    std::atomic<bool> cancel{false};
    // This is empty in quiet mode, and the callback then returns before drawing anything.
    std::optional<ProgressLine> progress;
    if (!quiet) {
        progress.emplace();
    }
    const auto started = std::chrono::steady_clock::now();
    // `shown` starts one interval in the past, so the first callback draws at once.
    auto shown = started - kProgressInterval;
    const ExportResult result = job->run(
        [&](std::uint64_t done, std::uint64_t total) {
            // The interrupt is checked on every callback, before the throttle returns early, so
            // quiet runs are cancelled by Ctrl+C as well.
            if (platform::interruptRequested()) {
                cancel = true;
            }
            const auto now = std::chrono::steady_clock::now();
            // Drawing is skipped in quiet mode, or within 100 ms of the last draw unless done ==
            // total, so the final count is always drawn.
            if (!progress || (now - shown < kProgressInterval && done < total)) {
                return;
            }
            shown = now;
            const double seconds = std::chrono::duration<double>(now - started).count();
            char text[96];
            std::snprintf(text, sizeof text, "%llu/%llu frames  %.0f frames/s",
                          static_cast<unsigned long long>(done),
                          static_cast<unsigned long long>(total),
                          seconds > 0.0 ? double(done) / seconds : 0.0);
            progress->show(double(done) / double(total), text);
        },
        &cancel);
    // Destroying the ProgressLine ends its line, which must happen before any summary or error is
    // printed.
    progress.reset();  // ends the line before the summary

    // Every status except Done ends with exit status 1.
    switch (result.status) {
        case ExportStatus::Done:
            if (!quiet) {
                printSummary(*job, options, result);
            }
            return 0;
        case ExportStatus::Cancelled:
            std::fprintf(stderr, "hvx export: interrupted after %llu frames; %s was removed\n",
                         static_cast<unsigned long long>(result.written),
                         options.output.string().c_str());
            return kFailed;
        case ExportStatus::Failed:
            // Failed leaves the switch, so it shares the message after it.
            break;
    }
    std::fprintf(stderr,
                 "hvx export: %s\nhvx export: nothing kept: the partial output was removed\n",
                 result.error.c_str());
    return kFailed;
}

}  // namespace

const Command& exportCommand() {
    static const Command command{
        "export",
        "write a recording's frames as TIFF/PNG files or as a video",
        "hvx export RECORD.cih OUTPUT [--format tiff|png] [--first N] [--last N] [--step K]\n"
        "                  [--fps R] [--gains R,G,B] [--force] [--quiet]",
        "Decodes the frames of a recorded .cih/.mdat pair (grey, or RGB for a colour\n"
        "record, with the gains given) and writes them to OUTPUT:\n"
        "  a folder       one file a frame, <record>_<frame, 6 digits>.tif (or .png with\n"
        "                 --format png), 8-bit grey or RGB; the frame index, sequence\n"
        "                 number and camera time are in each file's description;\n"
        "  OUTPUT.mkv     FFV1, lossless: the decoded pixels exactly;\n"
        "  OUTPUT.mp4     H.264 for sharing (4:2:0 colour, even sizes);\n"
        "  OUTPUT.avi     Motion JPEG, which every player opens.\n"
        "A video plays at --fps frames/s; the recording's real rate is kept in its\n"
        "metadata. Frames the drop report marks dropped or damaged are exported as they\n"
        "are and counted in the summary.\n\n"
        "Exit status: 0 when every frame was written; 1 when writing failed (a full\n"
        "disk, a write error) or was interrupted, and the partial output is removed;\n"
        "2 for a bad record, a range outside it, an existing output without --force,\n"
        "or a usage error.",
        kExportOptions,
        runExport,
        2};
    return command;
}

}  // namespace hvx

/*
 * Checks an export request and then carries it out. prepare() resolves the output format and opens
 * the record, then refuses an empty record, a bad range, a zero step, a bad rate or gain, or
 * output it would overwrite without force. run() opens the sink, primes the drop marks from the
 * frames before the range, and walks every frame from first to last, writing only every step-th
 * one. A failure or a cancel discards the sink's partial output before the result returns.
 */
#include "hvx_export/export_job.h"

#include <chrono>
#include <cmath>

#include "arventa/record/drop_marks.h"
#include "hvx_export/frame_sink.h"

namespace hvx_export {

namespace {

namespace fs = std::filesystem;

// Upper bound on each white-balance gain; the refusal text at the gain check states the same 16.
constexpr double kMaxGain = 16.0;

// Callers reach this only after count == 0 was refused, so count - 1 cannot wrap.
std::string rangeText(std::uint64_t frameCount) {
    return "(frames 0 to " + std::to_string(frameCount - 1) + ")";
}

// NaN and infinities fail isfinite, so they are refused along with zero, negatives and values
// above max.
bool validPositive(double value, double max) {
    return std::isfinite(value) && value > 0.0 && value <= max;
}

}  // namespace

std::string recordNameOf(const fs::path& cihPath) {
    return cihPath.stem().string();
}

std::unique_ptr<ExportJob> ExportJob::prepare(const ExportOptions& options, std::string* refusal) {
    std::unique_ptr<ExportJob> job(new ExportJob());
    job->options_ = options;
    // The output path is judged before the record is opened, so a bad output is refused without
    // reading the record.
    const auto format = formatFor(options.output, options.sequenceFormat, refusal);
    if (!format) {
        return nullptr;
    }
    job->format_ = *format;
    job->source_ = RecordFrameSource::open(options.record, refusal);
    if (!job->source_) {
        return nullptr;
    }
    const std::uint64_t count = job->source_->header().frameCount;
    if (count == 0) {
        *refusal = "the record holds no frames";
        return nullptr;
    }
    // Missing ends default to the whole record: 500 frames and no options give 0 to 499.
    job->first_ = options.first.value_or(0);
    job->last_ = options.last.value_or(count - 1);
    if (job->first_ >= count) {
        *refusal = "first frame " + std::to_string(job->first_) + " is outside the record " +
                   rangeText(count);
        return nullptr;
    }
    if (job->last_ >= count) {
        *refusal = "last frame " + std::to_string(job->last_) + " is outside the record " +
                   rangeText(count);
        return nullptr;
    }
    // This runs only after both ends are inside the record, so the order message never names a
    // frame that does not exist.
    if (job->first_ > job->last_) {
        *refusal = "first frame " + std::to_string(job->first_) + " is after last frame " +
                   std::to_string(job->last_);
        return nullptr;
    }
    if (options.step == 0) {
        *refusal = "the step must be at least 1";
        return nullptr;
    }
    if (!validPositive(options.fps, 1'000'000.0)) {
        *refusal = "the playback rate must be above 0 frames/s";
        return nullptr;
    }
    if (!validPositive(options.gains.red, kMaxGain) ||
        !validPositive(options.gains.green, kMaxGain) ||
        !validPositive(options.gains.blue, kMaxGain)) {
        *refusal = "gains must be above 0 and at most 16";
        return nullptr;
    }

    // On a filesystem error, exists() and is_directory() answer false and leave the reason in
    // code, so the checks go on as if nothing were there.
    std::error_code code;
    const bool exists = fs::exists(options.output, code);
    if (isVideo(job->format_)) {
        if (exists && fs::is_directory(options.output, code)) {
            *refusal = options.output.string() + " is a folder";
            return nullptr;
        }
        if (exists && !options.force) {
            *refusal = options.output.string() + " already exists";
            return nullptr;
        }
    } else if (exists) {
        if (!fs::is_directory(options.output, code)) {
            *refusal = options.output.string() + " exists and is not a folder";
            return nullptr;
        }
        // Only the files of this export count as existing output: other
        // files in the folder are the user's and are never touched.
        if (!options.force) {
            const std::string name = recordNameOf(options.record);
            // Walks exactly the frames run() will write: first 10, last 20, step 3 checks 10, 13,
            // 16 and 19.
            for (std::uint64_t i = job->first_; i <= job->last_; i += options.step) {
                const fs::path file = options.output / sequenceFileName(name, i, job->format_);
                if (fs::exists(file, code)) {
                    *refusal = file.string() + " already exists";
                    return nullptr;
                }
            }
        }
    }
    return job;
}

std::uint64_t ExportJob::frameCount() const {
    // The same count as the loop in run(): first 10, last 20, step 3 gives 10 / 3 + 1 = 4.
    return (last_ - first_) / options_.step + 1;
}

void ExportJob::primeDropMarks(arventa::record::DropMarks* marks) {
    // The report's first mark in the range depends on the last readable
    // frame before it and the unreadable ones between.
    FrameInfo info;
    // p-- > 0 visits first_ - 1 down to 0 without unsigned wrap. With first_ == 0 the body never
    // runs and the marks start fresh.
    for (std::uint64_t p = first_; p-- > 0;) {
        if (source_->read(p, &info) == RecordFrameSource::Read::Failed || !info.sequence) {
            continue;
        }
        marks->next(info.sequence);
        // Replays the unreadable frames between that readable one and first_, so the run of
        // unreadable frames matches what the report saw.
        for (std::uint64_t q = p + 1; q < first_; ++q) {
            marks->next(std::nullopt);
        }
        return;
    }
}

ExportResult ExportJob::run(const ProgressFunction& progress, const std::atomic<bool>* cancel) {
    const auto started = std::chrono::steady_clock::now();
    ExportResult result;
    result.requested = frameCount();
    const auto header = source_->header();
    SinkSettings settings;
    settings.output = options_.output;
    settings.format = format_;
    settings.recordName = recordNameOf(options_.record);
    settings.width = header.width;
    settings.height = header.height;
    settings.channels = source_->channels();
    settings.fps = options_.fps;
    settings.recordedFps = header.framerate;
    std::unique_ptr<FrameSink> sink = isVideo(format_)
                                          ? openVideoSink(settings, &adjusted_, &result.error)
                                          : openSequenceSink(settings, &result.error);
    // Every exit goes through here, so a status other than Done discards the sink's files, and the
    // elapsed time is filled in on every path.
    const auto finish = [&](ExportStatus status) {
        result.status = status;
        if (status != ExportStatus::Done && sink) {
            sink->discard();
        }
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };
    if (!sink) {
        return finish(ExportStatus::Failed);
    }

    arventa::record::DropMarks marks;
    primeDropMarks(&marks);
    FrameInfo info;
    Picture picture;
    for (std::uint64_t j = first_; j <= last_; ++j) {
        // Cancel is checked only before frames that will be written, so the skipped frames between
        // steps never end a run.
        const bool wanted = (j - first_) % options_.step == 0;
        if (wanted && cancel != nullptr && cancel->load()) {
            return finish(ExportStatus::Cancelled);
        }
        // A Short read is not a failure: a cut-short frame is still marked and written. Only
        // Failed stops the export.
        if (source_->read(j, &info) == RecordFrameSource::Read::Failed) {
            result.error = "Failed to read " +
                           RecordFrameSource::mdatPathFor(options_.record).string() + " at frame " +
                           std::to_string(j);
            return finish(ExportStatus::Failed);
        }
        // Every frame feeds the marks, so a step sees the report's marks.
        info.dropped = marks.next(info.sequence).drop;
        if (!wanted) {
            continue;
        }
        std::uint32_t status = 0;
        // decode() leaves the picture black when the decoder refuses the frame, so the frame is
        // still written and counted.
        if (!source_->decode(options_.gains, &picture, &status)) {
            ++result.undecodable;  // written black, so the video keeps its timing
        }
        if (!sink->write(picture, info, &result.error)) {
            return finish(ExportStatus::Failed);
        }
        ++result.written;
        result.dropped += info.dropped ? 1 : 0;
        result.damaged += info.damaged ? 1 : 0;
        if (progress) {
            progress(result.written, result.requested);
        }
    }
    // Output is complete only after finish(); a failure here discards the output like any other
    // failure.
    if (!sink->finish(&result.error)) {
        return finish(ExportStatus::Failed);
    }
    result.outputBytes = sink->outputBytes();
    return finish(ExportStatus::Done);
}

}  // namespace hvx_export

#pragma once
// One export: a recorded pair, a frame range and step, an output, checked
// before anything is written, then run frame by frame with progress and a
// cancel flag. A failed or cancelled run removes its partial output.
//
// Threads: prepare and run on one thread (a worker's); the cancel flag may
// be set from any thread, the progress callback runs on the running thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arventa/record/drop_marks.h"
#include "arventa/record/record_files.h"
#include "hvx_export/frame_source.h"
#include "hvx_export/output_target.h"
#include "hvx_export/picture.h"

namespace hvx_export {

struct ExportOptions {
    std::filesystem::path record;                // the .cih file
    std::filesystem::path output;                // a folder, or a .mkv/.mp4/.avi file
    std::optional<OutputFormat> sequenceFormat;  // for a folder; TIFF when not given
    std::optional<std::uint64_t> first;          // default: the first frame
    std::optional<std::uint64_t> last;           // default: the last frame
    std::uint64_t step = 1;                      // every step-th frame
    double fps = 30.0;                           // video playback rate
    Gains gains;                                 // colour records
    bool force = false;                          // replace an existing output
};

enum class ExportStatus {
    Done,       // every requested frame written
    Failed,     // a write or read error; the partial output is removed
    Cancelled,  // the partial output is removed
};

struct ExportResult {
    ExportStatus status = ExportStatus::Failed;
    std::string error;              // why, when Failed
    std::uint64_t written = 0;      // frames written
    std::uint64_t requested = 0;    // frames the range and step ask for
    std::uint64_t dropped = 0;      // written frames the drop report marks dropped
    std::uint64_t damaged = 0;      // written frames the drop report marks damaged
    std::uint64_t undecodable = 0;  // written black: the decoder refused them
    double seconds = 0.0;
    std::uint64_t outputBytes = 0;
};

// Frames done so far and the total; the job's thread.
using ProgressFunction = std::function<void(std::uint64_t done, std::uint64_t total)>;

class ExportJob {
  public:
    // Opens the record and checks the request; writes nothing. Null with the
    // reason in *refusal: the reader's message for bad input, the valid range
    // for a range outside the record, an existing output without force.
    static std::unique_ptr<ExportJob> prepare(const ExportOptions& options, std::string* refusal);

    const arventa::record::CihHeader& header() const { return source_->header(); }
    OutputFormat format() const { return format_; }
    std::uint64_t first() const { return first_; }
    std::uint64_t last() const { return last_; }
    std::uint64_t frameCount() const;  // frames to write
    int channels() const { return source_->channels(); }
    // What a video encoder needed changed, known after run() opened it.
    const std::string& adjusted() const { return adjusted_; }

    // Replaces HVXLIB's decoder (see DecodeFunction).
    void setDecoder(DecodeFunction decoder) { source_->setDecoder(std::move(decoder)); }

    // Writes the frames. progress (may be empty) after each frame; cancel
    // (may be null) is checked before each frame.
    ExportResult run(const ProgressFunction& progress, const std::atomic<bool>* cancel = nullptr);

  private:
    ExportJob() = default;
    // The frames of the drop report before `first_` that decide its first mark.
    void primeDropMarks(arventa::record::DropMarks* marks);

    ExportOptions options_;
    std::unique_ptr<RecordFrameSource> source_;
    OutputFormat format_ = OutputFormat::Tiff;
    std::uint64_t first_ = 0;
    std::uint64_t last_ = 0;
    std::string adjusted_;
};

// The record's name for sequence files: the .cih file name without its suffix.
std::string recordNameOf(const std::filesystem::path& cihPath);

}  // namespace hvx_export

/*
 * Runs one recording. start opens or appends to the .mdat and reserves the .cih beside it. It then
 * builds a FrameWriteQueue whose writer thread writes frames through the MdatWriter, and every
 * headerInterval flushes the file and rewrites the header with the current count. Producers call
 * push or pushWaiting, which track sequence numbers, arrival times and counters in atomics that
 * counts and framesPerSecond read. A failure on either thread, stop(), or reaching frameLimit ends
 * the session. finish then drains the queue, closes the file, writes the final header, and returns
 * the same result to later calls.
 */
#include "arventa/record/record_session.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace arventa::record {

namespace {

void removeIfRegular(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        std::filesystem::remove(path, ec);
    }
}

}  // namespace

std::unique_ptr<RecordSession> RecordSession::start(Options options, std::string* error) {
    const auto fail = [error](std::string text) -> std::unique_ptr<RecordSession> {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    };
    if (options.header.frameSize == 0) {
        // The frame size sets the queue's slot size and the writer's padding, so a zero frame size
        // is refused before any file is touched.
        return fail("Failed to create " + options.mdatPath.string() + ": unknown frame size");
    }
    std::string why;
    // A nonzero framesInFile continues an existing file instead of starting a new one.
    auto writer =
        options.framesInFile > 0
            ? MdatWriter::append(options.mdatPath, options.header.frameSize, options.framesInFile,
                                 &why, options.log)
            : MdatWriter::create(options.mdatPath, options.header.frameSize, &why, options.log);
    if (!writer) {
        return fail(why);
    }
    // Taken now, the header's room is there when the frames have filled the disk.
    CihHeader reserved = options.header;
    // The reserved header counts only the frames already in the file.
    reserved.frameCount = options.framesInFile;
    if (!reserveCihFile(cihPathFor(options.mdatPath), reserved, &why)) {
        if (options.framesInFile == 0) {
            writer.reset();  // holds no frame: deletes the empty .mdat
        }
        return fail(why);
    }
    try {
        // Building the session allocates the queue's slots, which can be large, so bad_alloc is
        // caught here.
        return std::unique_ptr<RecordSession>(
            new RecordSession(std::move(options), std::move(writer)));
    } catch (const std::bad_alloc&) {
        return fail("Failed to create " + options.mdatPath.string() +
                    ": not enough memory for the write queue");
    }
}

RecordSession::RecordSession(Options options, std::unique_ptr<MdatWriter> writer)
    : mdatPath_(options.mdatPath),
      cihPath_(cihPathFor(options.mdatPath)),
      frameLimit_(options.frameLimit),
      log_(options.log),
      writer_(std::move(writer)),
      header_(options.header) {
    // written_ starts from the writer's count, so frames already in an appended file are included.
    written_ = writer_->frameCount();
    const std::uint64_t frameSize = header_.frameSize;
    // The slot count comes from the byte budget. Example: a 64 MiB budget with 1 MiB frames gives
    // 64, which is then clamped to kMinQueueSlots..kMaxQueueSlots.
    const std::size_t slots = std::clamp<std::size_t>(
        options.queueBytes / std::max<std::uint64_t>(frameSize, 1), kMinQueueSlots, kMaxQueueSlots);
    queue_ = std::make_unique<FrameWriteQueue>(
        slots, std::size_t(frameSize),
        [this](const std::uint8_t* data, std::size_t size) { return writeFrame(data, size); },
        [this] { return refreshHeader(); }, options.headerInterval);
}

RecordSession::~RecordSession() {
    finish();
}

RecordSession::Push RecordSession::push(const std::uint8_t* data, std::size_t size,
                                        const FrameInfo& info) {
    return take(data, size, info, false);
}

RecordSession::Push RecordSession::pushWaiting(const std::uint8_t* data, std::size_t size,
                                               const FrameInfo& info) {
    return take(data, size, info, true);
}

RecordSession::Push RecordSession::take(const std::uint8_t* data, std::size_t size,
                                        const FrameInfo& info, bool wait) {
    // Null or empty frames, and any push after the session has ended, are refused.
    if (data == nullptr || size == 0 || ended_.load()) {
        return Push::Ended;
    }
    // Arrival times are stored as raw tick counts, with 0 meaning none yet.
    const auto now = Clock::now().time_since_epoch().count();
    if (info.sequence) {
        const auto step = sequence_.add(*info.sequence);
        missing_.store(sequence_.missingFrames());
        gaps_.store(sequence_.gaps());
        numbered_.store(sequence_.numbered());
        // A repeated frame is counted but not queued, and it does not update the arrival times.
        if (step == SequenceTracker::Step::Repeat) {
            repeated_.store(sequence_.repeats());
            return Push::Repeated;  // the same frame delivered twice
        }
    }
    // Only the first frame that gets here sets firstArrival_.
    if (firstArrival_.load() == 0) {
        firstArrival_.store(now);
    }
    lastArrival_.store(now);
    // Arrival times are recorded even for a frame the queue then drops.
    const auto pushed = wait ? queue_->pushWaiting(data, size) : queue_->push(data, size);
    if (pushed == FrameWriteQueue::Push::Dropped) {
        dropped_.fetch_add(1);
        return Push::Dropped;
    }
    if (pushed == FrameWriteQueue::Push::Stopped) {
        // Stopped means the writer thread has exited, after a failed write or header or a finish,
        // so the session ends too.
        end();
        return Push::Ended;
    }
    if (info.incomplete) {
        incomplete_.fetch_add(1);
    }
    // taken_ counts only frames that were queued.
    accepted_.store(++taken_);
    // Example: with frameLimit_ 100, the 100th queued frame ends the session, and later pushes
    // return Ended.
    if (frameLimit_ > 0 && taken_ >= frameLimit_) {
        end();
    }
    return Push::Queued;
}

void RecordSession::stop() {
    end();
}

void RecordSession::end() {
    {
        std::lock_guard lock(mutex_);
        // ended_ is set under the mutex so that waitEnded cannot miss the notification between its
        // check and its wait.
        ended_.store(true);
    }
    endedSignal_.notify_all();
}

bool RecordSession::waitEnded(Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    return endedSignal_.wait_for(lock, timeout, [this] { return ended_.load(); });
}

void RecordSession::setError(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // Only the first error is kept; every error also ends the session.
        if (error_.empty()) {
            error_ = text;
        }
        ended_.store(true);
    }
    endedSignal_.notify_all();
}

std::string RecordSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

RecordCounts RecordSession::counts() const {
    RecordCounts counts;
    counts.written = written_.load();
    counts.accepted = accepted_.load();
    counts.dropped = dropped_.load();
    counts.missing = missing_.load();
    counts.gaps = gaps_.load();
    counts.incomplete = incomplete_.load();
    counts.repeated = repeated_.load();
    counts.numbered = numbered_.load();
    return counts;
}

std::optional<RecordSession::Clock::time_point> RecordSession::firstArrival() const {
    const auto ticks = firstArrival_.load();
    if (ticks == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(ticks));
}

std::optional<RecordSession::Clock::time_point> RecordSession::lastArrival() const {
    const auto ticks = lastArrival_.load();
    if (ticks == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(ticks));
}

double RecordSession::framesPerSecond() const {
    const auto first = firstArrival();
    const auto last = lastArrival();
    // Two distinct arrival times are needed for a rate.
    if (!first || !last || *last <= *first) {
        return 0.0;
    }
    // Without numbers, the frames taken stand for what the camera sent.
    const std::uint64_t numbered = numbered_.load();
    // When frames carry numbers, the numbered count is used; otherwise accepted plus dropped
    // frames count as sent.
    const std::uint64_t frames = numbered > 0 ? numbered : accepted_.load() + dropped_.load();
    if (frames < 2) {
        return 0.0;
    }
    // Example: 301 frames over 10 s give 300 / 10 = 30 fps; with a header framerate of 25, the
    // result is 25.
    const double rate = double(frames - 1) / std::chrono::duration<double>(*last - *first).count();
    // Frames queued up on the way arrive in a burst: the camera sent them no faster than this.
    return header_.framerate > 0 ? std::min(rate, double(header_.framerate)) : rate;
}

// Writer thread.
bool RecordSession::writeFrame(const std::uint8_t* data, std::size_t size) {
    if (writer_->write(data, size)) {
        written_.store(writer_->frameCount());
        return true;
    }
    // The count is stored before the error is set, so counts() shows the writer's count at the
    // failure.
    written_.store(writer_->frameCount());
    setError(writer_->error());
    return false;
}

// Writer thread.
bool RecordSession::refreshHeader() {
    // The flush comes first so the frames the header counts have left the stdio buffer.
    if (!writer_->flush()) {
        written_.store(writer_->frameCount());
        setError(writer_->error());
        return false;
    }
    CihHeader header = header_;
    header.frameCount = writer_->frameCount();
    std::string why;
    if (!updateCihFile(cihPath_, header, &why)) {
        if (log_) {
            log_("[FAIL] cih open : " + why);
        }
        setError(why);
        return false;
    }
    return true;
}

RecordSession::Result RecordSession::finish(const std::optional<CihHeader>& header) {
    {
        std::lock_guard lock(mutex_);
        // A second call returns the stored result without doing the work again.
        if (result_) {
            return *result_;
        }
    }
    end();
    queue_->finish();  // the writer thread has ended: the writer is ours now
    Result result;
    if (!writer_->close()) {
        setError(writer_->error());
    }
    written_.store(writer_->frameCount());
    result.counts = counts();
    result.framesPerSecond = framesPerSecond();
    // A record with no frames gets no header: the reserved .cih is removed.
    if (result.counts.written == 0) {
        removeIfRegular(cihPath_);  // the header reserved at the start; the .mdat went with close()
    } else {
        // A header passed in replaces the session's own, but the frame size and count always come
        // from the session.
        CihHeader final = header.value_or(header_);
        final.frameSize = header_.frameSize;
        final.frameCount = result.counts.written;
        std::string why;
        result.headerWritten = writeCihFile(cihPath_, final, &why);
        if (!result.headerWritten) {
            if (log_) {
                log_("[FAIL] cih open : " + why);
            }
            setError(why);
        } else if (log_) {
            log_("[SUCCESS] cih write : " + cihPath_.string());
        }
    }
    // The lock is held to the end, so the error read and the result stored are consistent for
    // later calls.
    std::lock_guard lock(mutex_);
    result.error = error_;
    result_ = result;
    return result;
}

}  // namespace arventa::record

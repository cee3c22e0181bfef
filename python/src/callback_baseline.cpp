/*
 * Measures the baseline of decoding each frame inside the transfer callback. decodeInCallback
 * fetches the quantization table and starts a transfer whose callback is a DecodingCallback. It
 * then waits for the frame count or the timeout with the GIL released, and ends the transfer
 * before returning the tallies. DecodingCallback's mutex is shared by the transfer thread, which
 * decodes and counts, and the waiting thread, which reads the result. A condition variable signals
 * when decoded plus failed frames reach the count.
 */
#include "callback_baseline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "decode.h"

namespace py = pybind11;

namespace hvxpy {

namespace {

class DecodingCallback {
  public:
    DecodingCallback(const QuantizationTable& table, std::uint64_t count)
        : table_(table), count_(count) {}

    // Transfer callback thread.
    static void onFrame(XferData* frame, void* self) {
        // self is the pointer passed to HVX_BeginXferData, the DecodingCallback itself.
        static_cast<DecodingCallback*>(self)->decode(*frame);
    }

    // Waits up to `timeout` for the count.
    void wait(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a count reached before the wait began; on
        // timeout the call simply returns.
        done_.wait_for(lock, timeout, [this] { return run_.frames + run_.failed >= count_; });
    }

    BaselineRun result() {
        std::lock_guard lock(mutex_);
        // Returns a copy taken under the lock, so the counters are consistent with each other.
        return run_;
    }

  private:
    void decode(const XferData& frame) {
        std::lock_guard lock(mutex_);
        // Frames arriving after the count is met are ignored, so decoded plus failed stops at
        // count.
        if (run_.frames + run_.failed >= count_) {
            return;
        }
        std::string why;
        const auto shape = imageShape(frame.data, frame.size, &why);
        // The scratch picture only grows and is reused across frames; a smaller frame decodes into
        // its front.
        if (shape && picture_.size() < shape->bytes()) {
            picture_.resize(shape->bytes());
        }
        // A frame with no shape or a failed decode counts as failed and leaves both sequence
        // numbers alone.
        if (!shape || decodeInto(picture_.data(), *shape, frame.data, table_) != HVX_SUCCEEDED) {
            ++run_.failed;
        } else {
            std::uint16_t sequence = 0;
            HVX_ExtractSequenceNo_WN2(frame.data, &sequence);
            // Only the first successfully decoded frame sets firstSequence.
            run_.firstSequence = run_.frames == 0 ? sequence : run_.firstSequence;
            run_.lastSequence = sequence;
            ++run_.frames;
        }
        if (run_.frames + run_.failed >= count_) {
            done_.notify_all();
        }
    }

    // Held by value, so the table passed to the constructor need not outlive the callback.
    const QuantizationTable table_;
    const std::uint64_t count_;

    // Guards everything below; the callback and the waiting thread take it.
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::uint8_t> picture_;
    BaselineRun run_;
};

}  // namespace

BaselineRun decodeInCallback(Camera& camera, std::uint64_t count, double timeout) {
    QuantizationTable table{};
    camera.run("HVX_GetQuantization2",
               [&](HVX_HANDLE h) { return HVX_GetQuantization2(h, table.data()); });
    // callback lives on this stack frame, which is why the transfer is ended before returning.
    DecodingCallback callback(table, count);
    camera.run("HVX_BeginXferData", [&](HVX_HANDLE h) {
        return HVX_BeginXferData(h, &DecodingCallback::onFrame, &callback);
    });
    {
        // Python threads can run while this thread waits for the callback to finish the count.
        py::gil_scoped_release release;
        callback.wait(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(timeout)));
    }
    // No callback runs after this: the callback object may go.
    camera.run("HVX_EndXferData", [](HVX_HANDLE h) { return HVX_EndXferData(h); });
    return callback.result();
}

}  // namespace hvxpy

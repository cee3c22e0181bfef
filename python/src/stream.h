#pragma once
// A continuous transfer as Python sees it: frames one by one, each decoded
// into a NumPy array, with its raw bytes as a read-only view of the buffer
// it arrived in.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "camera.h"
#include "decode.h"
#include "frame_queue.h"

namespace hvxpy {

// One frame. Holds its stream buffer until it is gone (and every view of
// its raw bytes): frames kept alive use up the stream's buffers.
class Frame {
  public:
    Frame(std::shared_ptr<FrameQueue> queue, std::unique_ptr<FrameSlot> slot)
        : queue_(std::move(queue)), slot_(std::move(slot)) {}
    ~Frame() { queue_->giveBack(std::move(slot_)); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    const std::uint8_t* data() const { return slot_->bytes.data(); }
    std::size_t size() const { return slot_->size; }
    std::uint16_t word() const { return slot_->word; }
    bool incomplete() const { return slot_->flag != 0; }

    pybind11::object image = pybind11::none();
    std::uint16_t sequence = 0;
    std::optional<double> timestamp;

  private:
    std::shared_ptr<FrameQueue> queue_;  // shared with the stream and the other frames
    std::unique_ptr<FrameSlot> slot_;
};

struct StreamStatistics {
    std::uint64_t received = 0;                      // frames HVXLIB handed to the stream
    std::uint64_t dropped = 0;                       // of them, not kept: every buffer was in use
    std::optional<HVX_STREAM_STATISTICS> transport;  // network cameras only
};

class FrameStream {
  public:
    // GIL held: starts the transfer with `buffers` frame buffers.
    FrameStream(std::shared_ptr<Camera> camera, std::size_t buffers);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // GIL held: the next frame, waiting up to `timeout` seconds with the GIL
    // released. nullptr once the stream was closed and nothing is left;
    // TimeoutError when none came, NotOpenError when the camera was closed.
    std::unique_ptr<Frame> next(double timeout, bool decode);
    void close();  // GIL held; ends the transfer, the statistics stay
    bool running() const { return running_; }
    std::size_t waiting() const { return queue_->waiting(); }
    StreamStatistics statistics();  // GIL held

  private:
    std::shared_ptr<Camera> camera_;  // shared with the Python Camera
    std::shared_ptr<FrameQueue> queue_;
    QuantizationTable table_{};  // fixed while transferring
    bool running_ = false;       // Python threads only, under the GIL
};

}  // namespace hvxpy

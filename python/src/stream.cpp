/*
 * Wraps a continuous camera transfer for Python. The constructor reads the frame size and the
 * quantization table, builds a FrameQueue of fixed buffers and starts the transfer into it. next()
 * pops a slot with the GIL released and wraps it in a Frame, which gives the slot back when it is
 * destroyed. close() ends the transfer once. statistics() combines the queue's counts with
 * HVXLIB's transport counts.
 */
#include "stream.h"

#include <chrono>
#include <cmath>
#include <string>

namespace py = pybind11;

namespace hvxpy {

FrameStream::FrameStream(std::shared_ptr<Camera> camera, std::size_t buffers)
    : camera_(std::move(camera)) {
    if (buffers == 0) {
        raiseError("a stream needs at least one buffer", HVX_ERROR_ARGUMENT);
    }
    std::uint32_t frameBytes = 0;
    // The largest transfer size sizes every buffer; the table read next is used for every decode
    // of this stream.
    camera_->run("HVX_GetMaxXferDataSize",
                 [&](HVX_HANDLE h) { return HVX_GetMaxXferDataSize(h, &frameBytes); });
    camera_->run("HVX_GetQuantization2",
                 [&](HVX_HANDLE h) { return HVX_GetQuantization2(h, table_.data()); });
    {
        py::gil_scoped_release release;
        queue_ = std::make_shared<FrameQueue>(buffers, frameBytes);
    }
    // running_ is set only after beginTransfer, so a failure there leaves the destructor with
    // nothing to close.
    camera_->beginTransfer(queue_);
    running_ = true;
}

FrameStream::~FrameStream() {
    if (running_) {
        try {
            // A destructor must not throw, so a Python error from ending the transfer is dropped.
            close();
        } catch (const py::error_already_set&) {
            // Destroyed by the garbage collector: nobody to tell.
        }
    }
}

void FrameStream::close() {
    if (running_) {
        // Cleared before endTransfer, so a second close() does nothing even if the first raised.
        running_ = false;
        camera_->endTransfer(queue_.get());
    }
}

std::unique_ptr<Frame> FrameStream::next(double timeout, bool decode) {
    // NaN fails the >= comparison and infinity fails isfinite; 0.25 becomes 250000000 ns.
    if (!(timeout >= 0.0) || !std::isfinite(timeout)) {
        raiseError("the time-out must be a finite number of seconds >= 0", HVX_ERROR_ARGUMENT);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(timeout));
    FrameQueue::Wait why;
    std::unique_ptr<FrameSlot> slot;
    {
        py::gil_scoped_release release;
        slot = queue_->pop(wait, &why);
    }
    if (why == FrameQueue::Wait::TimedOut) {
        raiseError("no frame within " + std::to_string(timeout) + " s", HVX_ERROR_NO_FRAME);
    }
    // Ended with the camera still open means close() was called and the queue is drained, so the
    // result is nullptr; with the camera closed it raises.
    if (why == FrameQueue::Wait::Ended) {
        if (!camera_->isOpen()) {
            raiseError("the camera was closed during the stream", HVX_ERROR_NOT_OPEN);
        }
        return nullptr;
    }
    auto frame = std::make_unique<Frame>(queue_, std::move(slot));
    if (HVX_ExtractSequenceNo_WN2(frame->data(), &frame->sequence) != HVX_SUCCEEDED) {
        // Falls back to the transport's sequence word when the frame header gives none.
        frame->sequence = frame->word();
    }
    if (double seconds = 0; HVX_GetTimeCode2EPOC(frame->data(), &seconds) == HVX_SUCCEEDED) {
        frame->timestamp = seconds;
    }
    if (decode) {
        std::string why;
        // An incomplete frame whose header never arrived has no picture to
        // decode: it comes with image None (and incomplete set), not an error.
        if (!frame->incomplete() || imageShape(frame->data(), frame->size(), &why)) {
            frame->image = decodeFrame(frame->data(), frame->size(), table_);
        }
    }
    return frame;
}

StreamStatistics FrameStream::statistics() {
    StreamStatistics result;
    result.received = queue_->received();
    result.dropped = queue_->dropped();
    HVX_STREAM_STATISTICS counts{};
    // Kept by HVXLIB after the transfer ends; a USB camera has none.
    const HVX_STATUS status =
        camera_->tryRun([&](HVX_HANDLE h) { return HVX_GetXferStatistics(h, &counts); });
    if (status == HVX_SUCCEEDED) {
        result.transport = counts;
    } else if (status != HVX_ERROR_NOT_SUPPORTED) {
        check(status, "HVX_GetXferStatistics");
    }
    return result;
}

}  // namespace hvxpy

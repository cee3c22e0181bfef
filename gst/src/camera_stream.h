#pragma once
// The camera side of hvxsrc: opening the camera with the element's settings,
// its continuous transfer, and the transfer callback that stamps each frame
// and queues it for the streaming thread.
//
// Threads: the element's state-change thread opens and closes; the
// transport's callback thread runs Capture::onFrame; the streaming thread
// pops frames; any thread reads the counts. Lock order: the element's object
// lock, Capture's mutex, the queue's. The callback takes the object lock
// (clock, log) only while it holds neither of the others.

#include <gst/gst.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "HVXLIB.h"
#include "arventa/record/sequence_tracker.h"
#include "frame_queue.h"
#include "stream_format.h"

namespace gsthvx {

struct SourceSettings {
    std::string address;  // network camera; empty: the USB camera usbIndex
    std::uint32_t usbIndex = 0;
    std::uint32_t frameRate = 0;   // 0: as the camera is
    std::uint32_t shutterFps = 0;  // 0: as the camera is, or the frame rate when that is set
    std::uint32_t width = 0;       // 0: as the camera is
    std::uint32_t height = 0;
    std::uint32_t buffers = 0;  // HVXLIB's ring; 0: its default
    std::uint32_t queueSize = 32;
    bool raw = false;
    std::array<double, 3> gains{1.0, 1.0, 1.0};
};

// What went lost so far.
struct LossCounts {
    std::uint64_t delivered = 0;   // frames queued for the pipeline
    std::uint64_t gaps = 0;        // places where sequence numbers were skipped
    std::uint64_t missing = 0;     // sequence numbers skipped in all
    std::uint64_t incomplete = 0;  // frames that arrived in part
    std::uint64_t dropped = 0;     // arrived, but the pipeline did not keep up
    std::uint16_t lastSequence = 0;

    bool operator==(const LossCounts&) const = default;
};

class Capture {
  public:
    Capture(GstElement* element, std::size_t queueSize, GstClockTime frameDuration);
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The transfer callback (HVX_XFER_CALLBACK).
    static void onFrame(XferData* frame, void* self);
    // Frames are queued only while the element plays; a live source makes
    // nothing while paused. Starting again starts the sequence check afresh.
    void setAccepting(bool accepting);
    FrameQueue& queue() { return queue_; }
    LossCounts counts() const;

  private:
    void add(const XferData& frame);
    GstClockTime arrivalTime() const;

    GstElement* const element_;  // the source; outlives the transfer
    const GstClockTime frameDuration_;
    FrameQueue queue_;

    // Guards everything below; the callback and the state-change thread take it.
    mutable std::mutex mutex_;
    bool accepting_ = false;
    arventa::record::SequenceTracker sequence_;
    LossCounts counts_;
};

// Why a camera could not be streamed, as a GStreamer error says it.
struct StreamFailure {
    enum class Kind { Library, NotFound, Open, Settings, Start } kind = Kind::Open;
    std::string message;
};

class CameraStream {
  public:
    // Opens the camera, applies the settings and starts the transfer. Null
    // with the reason in *failure when any step fails (the camera is closed).
    static std::unique_ptr<CameraStream> open(GstElement* element, const SourceSettings& settings,
                                              StreamFailure* failure);
    // Ends the transfer and closes the camera (finish).
    ~CameraStream();
    // Ends the transfer and closes the camera; no frame arrives after it,
    // and the counts stay readable.
    void finish();
    CameraStream(const CameraStream&) = delete;
    CameraStream& operator=(const CameraStream&) = delete;

    const StreamFormat& format() const { return format_; }
    const std::string& description() const { return description_; }
    GstClockTime frameDuration() const;
    Capture& capture() { return *capture_; }

  private:
    CameraStream() = default;

    HVX_HANDLE handle_ = nullptr;
    std::string description_;  // "network camera 127.0.0.2", "USB camera 0"
    StreamFormat format_;
    bool transferring_ = false;
    // Owned: the transfer callback uses it until the transfer has ended.
    // Left behind (captureLeft_) when the transfer would not end, since a
    // callback may still be running into it.
    std::unique_ptr<Capture> capture_;
    bool captureLeft_ = false;
};

}  // namespace gsthvx

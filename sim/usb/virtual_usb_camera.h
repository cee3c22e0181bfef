#pragma once
// The camera's side of the virtual USB camera: its registers and command
// handling, the IN pipe that carries command replies and image data, and the
// sensor that produces frames at the rate of its expose clocks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/usb_host.h"
#include "virtual_usb_config.h"
#include "virtual_usb_frames.h"

namespace sim::usb {

// One read the host has queued on the IN endpoint. The host owns it; the
// camera fills it under its own lock, the way a controller writes a buffer the
// host handed it.
struct PendingRead {
    std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    std::size_t transferred = 0;
    int error = 0;
    bool done = false;
};

struct VirtualUsbCounters {
    std::uint64_t framesProduced = 0;  // sensor frames, dropped ones included
    std::uint64_t framesDropped = 0;   // lost because the host had not yet read the earlier ones
    std::uint64_t framesSent = 0;      // read by the host completely
    std::uint64_t commands = 0;
};

class VirtualUsbCamera {
  public:
    // Unpaced, the camera keeps this many frames ready for the host and waits.
    static constexpr std::size_t kUnpacedFramesAhead = 4;

    VirtualUsbCamera(const VirtualUsbConfig& config, std::uint64_t serialNumber);
    ~VirtualUsbCamera();
    VirtualUsbCamera(const VirtualUsbCamera&) = delete;
    VirtualUsbCamera& operator=(const VirtualUsbCamera&) = delete;

    // Host side. connect fails while another host holds the camera and once it
    // is unplugged; both give the host a fresh IN pipe, and disconnect also
    // stops streaming. writeOut is false when the camera is not there.
    bool connect();
    void disconnect();
    bool writeOut(const std::uint8_t* data, std::size_t length);
    void submitRead(PendingRead& read);
    // True when the read has completed within timeoutMs.
    bool awaitRead(PendingRead& read, unsigned timeoutMs);
    // The read's result; a read not yet completed is withdrawn and times out.
    kovax::host::TransferResult finishRead(PendingRead& read);

    // Controls for tests and demos.
    void setFaults(const VirtualUsbFaults& faults);
    // Pulls the cable: reads in flight and every later transfer fail as on a
    // vanished device (kErrorNoDevice), and the camera does not open again.
    void unplug();
    bool unplugged() const;
    VirtualUsbCounters counters() const;
    std::pair<std::uint32_t, std::uint32_t> registerValue(std::uint16_t address) const;
    QuantTable quantization() const;
    bool streaming() const;

  private:
    // A command reply, or a frame: a coded picture sent with its own sequence word.
    struct InMessage {
        std::vector<std::uint8_t> reply;
        Picture picture;
        int height = 0;
        std::uint16_t sequence = 0;
        bool badMarker = false;
        bool trigger = false;
        std::size_t offset = 0;

        bool frame() const { return picture != nullptr; }
        std::size_t size() const { return frame() ? deviceFrameSize(height) : reply.size(); }
        void copy(std::size_t count, std::uint8_t* out) const;
    };
    enum class Action { None, StartStreaming, StopStreaming, SingleImage };

    Action handleCommandLocked(std::uint16_t com1, std::uint16_t com2, std::uint32_t sub1,
                               std::uint32_t sub2);
    bool applyWriteLocked(std::uint16_t com1, std::uint32_t sub1, std::uint32_t sub2);
    void queueReplyLocked(std::uint16_t com1, std::uint16_t com2, std::uint32_t sub1,
                          std::uint32_t sub2);
    void pumpLocked();
    void clearPipeLocked();
    // Fails the reads in flight and empties the pipe, as a pulled cable does.
    void dropConnectionLocked();
    void unplugLocked();
    std::pair<std::uint32_t, std::uint32_t> registerLocked(std::uint16_t address) const;
    int heightLocked() const;
    std::chrono::nanoseconds framePeriodLocked() const;
    bool capturingLocked() const;
    bool bufferHoldsLocked(std::size_t frameBytes) const;
    std::uint32_t sceneIndex() const;
    void traceCommand(std::uint16_t com1, std::uint16_t com2, std::uint32_t sub1,
                      std::uint32_t sub2) const;

    void startStreaming();
    void stopStreaming();
    void producerLoop();
    // False when no frame could be made (no picture, not connected, not capturing).
    // ofTransfer: a frame of the stream, not one asked for alone.
    bool produceFrame(unsigned pictureWaitMs, bool ofTransfer);

    const VirtualUsbConfig config_;
    const std::uint64_t traceId_;  // the serial number the camera powered up with
    const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> registers_;
    std::uint64_t serialNumber_;
    QuantTable quant_{};
    VirtualUsbFaults faults_;
    std::uint32_t nakLeft_ = 0;
    bool connected_ = false;
    bool unplugged_ = false;
    std::uint64_t framesThisConnection_ = 0;  // read completely by the host
    std::deque<InMessage> inPipe_;
    std::size_t framesQueued_ = 0;
    std::size_t frameBytesQueued_ = 0;  // what the on-board buffer holds
    std::deque<PendingRead*> reads_;
    std::chrono::steady_clock::time_point stallUntil_{};
    VirtualUsbCounters counters_;
    std::uint16_t sequence_ = 0;
    std::uint64_t framesThisTransfer_ = 0;  // made since streaming started
    bool stopProducer_ = false;
    bool streaming_ = false;
    bool leftStreaming_ = false;

    EncodedPictures pictures_;
    Picture lastPicture_;  // under mutex_: the latest sent, while the table stays

    std::mutex controlMutex_;  // starts and stops of the producer
    std::thread producer_;
};

}  // namespace sim::usb

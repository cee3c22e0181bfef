#pragma once
// Reassembles a camera's stream packets into whole frames in a ring of
// preallocated frame buffers and hands each finished frame to the caller's
// callback on a thread of its own. One controller per client.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "TORLANB.h"
#include "arventa/wire/camera_packet.h"

namespace TORLAN {

namespace wire = arventa::wire;

struct FrameBuffer;
class FrameRing;

class StreamController {
  public:
    static constexpr int kDefaultRingBufferCount = 1000;

    StreamController();
    // Tears down without throwing; when the last owner lets go from inside the
    // callback, the callback thread is left to finish on its own.
    ~StreamController();
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;

    // Raises INTException 2005 for frame size 0, dataPerPacket 0 or no
    // callback, and (through the tear-down) when called from the callback.
    void setupStreaming(std::uint32_t frameSize, INT_STREAM_CALLBACK callback, void* userData,
                        std::uint32_t dataPerPacket);
    // Raises INTException 2005 when called from the callback thread.
    void clearStreaming();
    // Takes effect at the next set-up.
    void setRingBufferCount(std::uint32_t count);
    int ringBufferCount() const { return ringBufferCount_.load(std::memory_order_relaxed); }

    // Receive thread: one stream packet, header already decoded to host order;
    // packet is the whole datagram as received, header included. Never blocks
    // on the callback: with every buffer queued, packets are dropped and counted.
    // Packets of images already handed over, repeated parts and image numbers
    // far from the expected one are discarded and counted, never an error;
    // without a stream set up every packet is counted and dropped.
    void processPacket(const wire::PacketHeader& header, std::span<const std::uint8_t> packet);
    // Receive thread: the image being assembled will get no more packets (the
    // camera answered a command after it); hand it over as it is.
    void finishPendingImage();

    // Counts of the current stream, or of the last one until the next set-up.
    HVX_STREAM_STATISTICS statistics();

    bool isCallbackThread() const;
    // Whether a stream is set up; read without the state mutex.
    bool isStreaming() const { return streaming_.load(); }

  private:
    // Newer and older image numbers within this distance are in the window.
    static constexpr std::int32_t kImageWindow = 16384;

    void tearDown();
    // Makes current_ the buffer of the packet's image; false when the packet
    // is discarded (and counted) instead.
    bool selectImage(const wire::PacketHeader& header);
    void startImage(const wire::PacketHeader& header);
    void finishCurrentBuffer();
    void discardInvalid(const char* reason, const wire::PacketHeader& header, std::size_t length);
    void logStreamCounts();

    // Set-up and tear-down come from caller threads; this keeps two of them
    // from racing over the callback thread. Never taken by the stream threads.
    std::mutex lifecycleMutex_;

    INT_STREAM_CALLBACK callback_ = nullptr;
    void* userData_ = nullptr;
    std::thread callbackThread_;
    std::atomic<std::thread::id> callbackThreadId_{};

    // Buffers, queues and stop flag; shared with the callback thread so that
    // it outlives a controller destroyed from inside the callback.
    std::shared_ptr<FrameRing> ring_;

    // Guards everything below; taken before the ring's queue mutex.
    std::mutex stateMutex_;
    std::atomic<bool> streaming_{false};  // written under the state mutex
    FrameBuffer* current_ = nullptr;
    std::uint16_t currentImageNumber_ = 0;
    std::uint64_t bytesReceived_ = 0;
    std::uint32_t packetsReceived_ = 0;
    std::vector<std::uint32_t> receivedSizes_;  // one per packet slot of current_
    // The newest image begun; its packets go to current_, or are dropped when
    // the ring had no buffer for it.
    bool imageBegun_ = false;
    std::uint16_t newestImageNumber_ = 0;
    bool newestDropped_ = false;
    // The last image handed over, for counting the images missing before the next.
    bool imageHandedOver_ = false;
    std::uint16_t handedOverImageNumber_ = 0;
    // Out-of-window packets in a row; enough of them mean the camera's numbers
    // jumped for good and the window follows them.
    std::uint32_t outOfWindowRun_ = 0;
    HVX_STREAM_STATISTICS counts_{};
    std::uint32_t dataPerPacket_ = 0;
    std::uint32_t frameSize_ = 0;
    std::uint32_t packetsPerFrame_ = 0;

    std::atomic<int> ringBufferCount_{kDefaultRingBufferCount};
};

}  // namespace TORLAN

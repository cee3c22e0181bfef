#include "stream_controller.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>

#include "errors.h"
#include "platform/background_prefault.h"
#include "platform/zeroed_block.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {

constexpr const char* kSetupLocation = "TORLAN::StreamController::setupStreaming";
constexpr const char* kClearLocation = "TORLAN::StreamController::clearStreaming";
constexpr const char* kRingCountLocation = "TORLAN::StreamController::setRingBufferCount";

}  // namespace

struct FrameBuffer {
    std::uint8_t* bytes = nullptr;  // frame size bytes inside the ring's block
    StreamFrame frame{};
};

namespace {

// Fixed-capacity FIFO of buffers: it never allocates once built, and every
// buffer of a ring fits in it at once.
class BufferQueue {
  public:
    explicit BufferQueue(std::size_t capacity) : slots_(capacity) {}

    bool empty() const { return count_ == 0; }
    void push(FrameBuffer* buffer) {
        slots_[(head_ + count_) % slots_.size()] = buffer;
        ++count_;
    }
    FrameBuffer* pop() {
        FrameBuffer* buffer = slots_[head_];
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return buffer;
    }

  private:
    std::vector<FrameBuffer*> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace

class FrameRing {
  public:
    FrameRing(std::size_t count, std::uint32_t frameSize)
        : block(count * strideOf(frameSize)), buffers(count), filledQueue(count) {
        freeBuffers.reserve(count);
        for (std::size_t i = count; i-- > 0;) {
            FrameBuffer& buffer = buffers[i];
            buffer.bytes = block.data() + i * strideOf(frameSize);
            buffer.frame.data = buffer.bytes;
            buffer.frame.size = frameSize;
            freeBuffers.push_back(&buffer);
        }
        prefault = std::make_unique<platform::BackgroundPrefault>(block.data(), block.size());
    }

    // Every buffer of the ring, reserved at once and zero until first
    // written: setting up a ring of hundreds of megabytes costs no clearing.
    platform::ZeroedBlock block;
    std::vector<FrameBuffer> buffers;
    std::mutex mutex;  // guards the free buffers, the filled queue and the stop flag
    std::condition_variable condition;
    // The buffer returned last is filled next: it is still in the cache, and
    // buffers deeper than the callback's lag are never touched at all.
    std::vector<FrameBuffer*> freeBuffers;
    BufferQueue filledQueue;
    bool stop = false;
    // Backs the block in the background, so a callback that lags later and
    // reaches untouched buffers does not put first-touch faults on the
    // receive thread. Last: it ends before the block goes.
    std::unique_ptr<platform::BackgroundPrefault> prefault;

  private:
    // Each buffer starts on a cache line.
    static std::size_t strideOf(std::uint32_t frameSize) {
        constexpr std::size_t kLine = 64;
        return (std::size_t{frameSize} + kLine - 1) / kLine * kLine;
    }
};

namespace {

void runCallbackLoop(const std::shared_ptr<FrameRing> ring, INT_STREAM_CALLBACK callback,
                     void* userData) {
    for (;;) {
        FrameBuffer* buffer = nullptr;
        {
            std::unique_lock queue(ring->mutex);
            ring->condition.wait(queue, [&] { return ring->stop || !ring->filledQueue.empty(); });
            if (ring->stop) {
                return;
            }
            buffer = ring->filledQueue.pop();
        }
        callback(&buffer->frame, userData);
        std::lock_guard queue(ring->mutex);
        ring->freeBuffers.push_back(buffer);
    }
}

}  // namespace

StreamController::StreamController() = default;

StreamController::~StreamController() {
    try {
        std::lock_guard lifecycle(lifecycleMutex_);
        tearDown();
    } catch (...) {
        // Nothing may leave a destructor; tear-down only throws on a broken thread.
    }
}

void StreamController::setupStreaming(std::uint32_t frameSize, INT_STREAM_CALLBACK callback,
                                      void* userData, std::uint32_t dataPerPacket) {
    if (frameSize == 0 || dataPerPacket == 0 || callback == nullptr) {
        throw INTException(kSetupLocation, kBadArgument);
    }
    if (isCallbackThread()) {
        throw INTException(kClearLocation, kBadArgument);
    }
    std::lock_guard lifecycle(lifecycleMutex_);
    tearDown();

    const std::uint32_t packetsPerFrame =
        frameSize / dataPerPacket + (frameSize % dataPerPacket != 0 ? 1 : 0);
    const int count = ringBufferCount();
    {
        std::lock_guard state(stateMutex_);
        callback_ = callback;
        userData_ = userData;
        frameSize_ = frameSize;
        dataPerPacket_ = dataPerPacket;
        packetsPerFrame_ = packetsPerFrame;
        if (counts_.packetsWithoutStream != 0) {
            log(spdlog::level::info, "Discarded stream packet count while no stream was set up={}",
                counts_.packetsWithoutStream);
        }
        counts_ = {};
        imageBegun_ = false;
        newestDropped_ = false;
        imageHandedOver_ = false;
        outOfWindowRun_ = 0;
        log(spdlog::level::trace,
            "setupStreaming: dataSize={}, dataSizePerPacket={}, lastFrameNumber={}, "
            "ringBufferCount={}",
            frameSize, dataPerPacket, packetsPerFrame, count);
    }

    try {
        // Possibly hundreds of megabytes: allocated with no lock held, so the
        // receive thread keeps serving the command channel meanwhile.
        auto ring = std::make_shared<FrameRing>(static_cast<std::size_t>(count), frameSize);
        std::vector<std::uint32_t> receivedSizes(packetsPerFrame, 0);
        std::thread thread(runCallbackLoop, ring, callback, userData);

        std::lock_guard state(stateMutex_);
        ring_ = std::move(ring);
        receivedSizes_ = std::move(receivedSizes);
        current_ = nullptr;
        bytesReceived_ = 0;
        packetsReceived_ = 0;
        callbackThreadId_.store(thread.get_id());
        callbackThread_ = std::move(thread);
        streaming_ = true;
    } catch (...) {
        tearDown();
        throw;
    }
}

void StreamController::clearStreaming() {
    if (isCallbackThread()) {
        throw INTException(kClearLocation, kBadArgument);
    }
    std::lock_guard lifecycle(lifecycleMutex_);
    tearDown();
}

void StreamController::tearDown() {
    bool wasStreaming = false;
    {
        std::lock_guard state(stateMutex_);
        wasStreaming = streaming_;
        streaming_ = false;
    }

    if (callbackThread_.joinable()) {
        {
            std::lock_guard queue(ring_->mutex);
            ring_->stop = true;
        }
        ring_->condition.notify_all();
        ring_->prefault->stop();
        if (isCallbackThread()) {
            // Only the destructor gets here on the callback thread: the thread
            // keeps its own share of the ring and ends once the callback returns.
            callbackThread_.detach();
        } else {
            callbackThread_.join();
        }
        callbackThreadId_.store(std::thread::id{});
    }

    std::shared_ptr<FrameRing> released;
    {
        std::lock_guard state(stateMutex_);
        // The counts stay readable until the next set-up, which resets them.
        if (wasStreaming) {
            logStreamCounts();
        }
        current_ = nullptr;
        bytesReceived_ = 0;
        packetsReceived_ = 0;
        receivedSizes_ = {};
        released = std::move(ring_);
        frameSize_ = 0;
        callback_ = nullptr;
        userData_ = nullptr;
    }
    // The buffers go when the last share of the ring does, outside the locks.
}

void StreamController::setRingBufferCount(std::uint32_t count) {
    if (count == 0) {
        throw INTException(kRingCountLocation, kBadArgument);
    }
    const int value = static_cast<int>(std::min<std::uint32_t>(count, INT_MAX));
    ringBufferCount_.store(value, std::memory_order_relaxed);
    std::lock_guard state(stateMutex_);
    if (streaming_) {
        log(spdlog::level::err,
            "Ring buffer count will be applied from next setupStreaming. count={}", value);
    }
}

bool StreamController::isCallbackThread() const {
    return callbackThreadId_.load() == std::this_thread::get_id();
}

void StreamController::processPacket(const wire::PacketHeader& header,
                                     std::span<const std::uint8_t> packet) {
    std::lock_guard state(stateMutex_);
    if (!streaming_) {
        // The camera goes on sending until it has answered the end of the
        // transfer, which comes after the clear.
        if (counts_.packetsWithoutStream++ == 0) {
            log(spdlog::level::info,
                "No stream is set up. Discard packet sn={}, fn={}, in={}. Following discarded "
                "packets are only counted.",
                header.sequenceNumber, header.frameNumber, header.imageNumber);
        }
        return;
    }
    if (packet.size() < wire::kHeaderSize + header.dataSize || header.dataSize > dataPerPacket_) {
        discardInvalid("Invalid data size", header, packet.size());
        return;
    }
    const std::uint32_t frameNumber = header.frameNumber;
    if (frameNumber == 0 || frameNumber > packetsPerFrame_) {
        discardInvalid("Invalid frame number", header, packet.size());
        return;
    }
    if (!selectImage(header)) {
        return;
    }

    const std::uint64_t offset = std::uint64_t{frameNumber - 1} * dataPerPacket_;
    if (offset >= frameSize_) {
        discardInvalid("Invalid frame offset", header, packet.size());
        return;
    }
    // Bounded by the slot too: an oversized payload must not overwrite a
    // neighbouring slot that may already have arrived.
    const auto length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({frameSize_ - offset, header.dataSize, dataPerPacket_}));
    std::uint32_t& received = receivedSizes_[frameNumber - 1];
    if (received >= length) {
        ++counts_.packetsDuplicate;
        return;
    }
    std::memcpy(current_->bytes + offset, packet.data() + wire::kHeaderSize, length);
    if (received == 0) {
        ++packetsReceived_;
    }
    bytesReceived_ += length - received;
    received = length;
    if (packetsReceived_ == packetsPerFrame_) {
        finishCurrentBuffer();
    }
}

bool StreamController::selectImage(const wire::PacketHeader& header) {
    if (!imageBegun_) {
        startImage(header);
        return current_ != nullptr;
    }
    // Image numbers wrap: the distance is taken modulo 65536, either way.
    const auto ahead = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(header.imageNumber - newestImageNumber_));
    if (ahead == 0) {
        outOfWindowRun_ = 0;
        if (current_ != nullptr) {
            return true;
        }
        if (newestDropped_) {
            ++counts_.packetsRingFull;
        } else {
            ++counts_.packetsLate;
        }
        return false;
    }
    if (ahead < 0 && ahead >= -kImageWindow) {
        outOfWindowRun_ = 0;
        ++counts_.packetsLate;
        return false;
    }
    if (ahead > 0 && ahead <= kImageWindow) {
        outOfWindowRun_ = 0;
    } else if (++outOfWindowRun_ < 2 * packetsPerFrame_) {
        ++counts_.packetsOutOfWindow;
        return false;
    } else {
        // Two images' worth of packets agree on the new numbers: follow them.
        // How many images lie in between cannot be told.
        outOfWindowRun_ = 0;
        imageHandedOver_ = false;
    }
    if (current_ != nullptr) {
        // A packet of a newer image: the current one will not complete.
        finishCurrentBuffer();
    }
    startImage(header);
    return current_ != nullptr;
}

void StreamController::startImage(const wire::PacketHeader& header) {
    imageBegun_ = true;
    newestImageNumber_ = header.imageNumber;
    {
        std::lock_guard queue(ring_->mutex);
        if (!ring_->freeBuffers.empty()) {
            current_ = ring_->freeBuffers.back();
            ring_->freeBuffers.pop_back();
        }
    }
    newestDropped_ = current_ == nullptr;
    if (newestDropped_) {
        if (counts_.packetsRingFull == 0) {
            log(spdlog::level::info,
                "All of ringbuffer is queueing. Discard packets until a buffer is released. "
                "sn={}, fn={}, in={}. Following discarded packets are only counted.",
                header.sequenceNumber, header.frameNumber, header.imageNumber);
        }
        ++counts_.packetsRingFull;
        return;
    }
    currentImageNumber_ = header.imageNumber;
    bytesReceived_ = 0;
    packetsReceived_ = 0;
    std::fill(receivedSizes_.begin(), receivedSizes_.end(), 0u);
}

void StreamController::finishPendingImage() {
    std::lock_guard state(stateMutex_);
    if (streaming_ && current_ != nullptr) {
        finishCurrentBuffer();
    }
}

HVX_STREAM_STATISTICS StreamController::statistics() {
    std::lock_guard state(stateMutex_);
    return counts_;
}

void StreamController::finishCurrentBuffer() {
    FrameBuffer& buffer = *current_;
    buffer.frame.imageNumber = currentImageNumber_;
    if (imageHandedOver_) {
        counts_.imagesMissing +=
            static_cast<std::uint16_t>(currentImageNumber_ - handedOverImageNumber_ - 1);
    }
    imageHandedOver_ = true;
    handedOverImageNumber_ = currentImageNumber_;
    if (packetsReceived_ == packetsPerFrame_ && bytesReceived_ == frameSize_) {
        buffer.frame.size = static_cast<std::uint32_t>(bytesReceived_);
        buffer.frame.incomplete = 0;
        ++counts_.imagesComplete;
    } else {
        ++counts_.imagesIncomplete;
        // Missing slots still hold an older frame's bytes.
        for (std::uint32_t i = 0; i < packetsPerFrame_; ++i) {
            const std::uint64_t start = std::uint64_t{i} * dataPerPacket_;
            const std::uint64_t expected =
                std::min<std::uint64_t>(dataPerPacket_, frameSize_ - start);
            const std::uint32_t received = receivedSizes_[i];
            if (received < expected) {
                std::memset(buffer.bytes + start + received, 0, expected - received);
            }
        }
        buffer.frame.size = frameSize_;
        buffer.frame.incomplete = 1;
    }
    current_ = nullptr;
    {
        std::lock_guard queue(ring_->mutex);
        ring_->filledQueue.push(&buffer);
    }
    ring_->condition.notify_one();
}

void StreamController::discardInvalid(const char* reason, const wire::PacketHeader& header,
                                      std::size_t length) {
    if (counts_.packetsInvalid == 0) {
        log(spdlog::level::info,
            "{}. Discard packet sn={}, fn={}, in={}, recvSize={}. Following invalid packets are "
            "only counted.",
            reason, header.sequenceNumber, header.frameNumber, header.imageNumber, length);
    }
    ++counts_.packetsInvalid;
}

void StreamController::logStreamCounts() {
    if (counts_.packetsRingFull != 0) {
        log(spdlog::level::info, "Streaming cleared. Discarded packet count by ring buffer full={}",
            counts_.packetsRingFull);
    }
    if (counts_.packetsInvalid != 0) {
        log(spdlog::level::info, "Streaming cleared. Discarded invalid packet count={}",
            counts_.packetsInvalid);
    }
    log(spdlog::level::info,
        "Streaming cleared. Images complete={}, incomplete={}, missing={}. Discarded packets "
        "late={}, duplicate={}, out of window={}",
        counts_.imagesComplete, counts_.imagesIncomplete, counts_.imagesMissing,
        counts_.packetsLate, counts_.packetsDuplicate, counts_.packetsOutOfWindow);
}

}  // namespace TORLAN

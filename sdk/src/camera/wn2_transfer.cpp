// Continuous transfer of the network camera: TORLANB's stream callback fills
// the back buffer and swaps it to the front; a single-frame request swaps the
// front with the consumer buffer. Three buffers, no allocation per frame.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "arventa/wire/network_commands.h"
#include "camera/wn2.h"
#include "export_frame.h"
#include "library_state.h"

namespace hvx {

namespace wn2 = arventa::wire::wn2;

namespace {

// Written into byte 4 of a frame that the transport reports incomplete; complete frames get 0
// there.
constexpr std::uint8_t kDamagedMark = 0x80;
// After 100 ms of waiting for callbacks, an info line is logged once.
constexpr auto kCallbackWaitNotice = std::chrono::milliseconds(100);

// Reads bytes 2 and 3 as a big-endian 16-bit value; for example 0x01 followed by 0x2C gives 300.
std::uint16_t sequenceWord(const std::uint8_t* frame) {
    return static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
}

}  // namespace

HVX_STATUS Wn2::StartTransferData() {
    if (handle_ < 0) {
        return HVX_ERROR_NOT_OPEN;
    }
    if (transferring_) {
        return HVX_ERROR_BUSY;
    }
    arventa::ScopedLock cameraLock(GetLock());
    if (!cameraLock.owns()) {
        return HVX_ERROR_LOCK_TIMEOUT;
    }
    // Cleared before streaming is set up, so no callback of this session sees a record from the
    // last one.
    callbackRecord_ = XferData{};
    {
        // Rebuilds the buffer roles, and a zero newestSize_ makes takeNewestFrame report no frame
        // until the first callback.
        arventa::ScopedLock buffers(bufferLock_);
        back_ = GetXferBuffer();
        front_ = bufferB_.data();
        consumer_ = bufferC_.data();
        newestSize_ = 0;
        newestFlag_ = 0;
    }
    TorlanBinding& torlan = exchange_.torlan();
    try {
        if (!torlan.usable()) {
            throw TorlanError("Torlan_Wrapper not initialized");
        }
        int code = 0;
        // The frame size is taken from the current height once here; it stays fixed for the whole
        // session.
        if (!torlan.functions().INT_SetupStreaming(handle_, GetXferDataSize(), &Wn2::onStreamFrame,
                                                   this, &code)) {
            throw TorlanError("INT_SetupStreaming error" +
                              std::to_string(static_cast<unsigned>(code)));
        }
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "StartTransferData setupStreaming exception: {0}",
                 error.what());
        // Setup may have partly succeeded, so streaming is cleared and any callback already
        // running is awaited before failing.
        clearStreaming("StartTransferData");
        waitForCallbacks();
        return HVX_ERROR_START_TRANSFER;
    }
    // The camera streams as soon as it takes the start command, and a late
    // reply may be retried for a while: frames of that time are delivered,
    // never thrown away uncounted.
    transferring_ = true;
    if (const HVX_STATUS status =
            exchange_.run(handle_, "StartTransferData", {wn2::kStartTransferData, 0, 0, 0},
                          wire::reply::kTransferStarted, HVX_ERROR_START_TRANSFER);
        status != HVX_SUCCEEDED) {
        // The flag is cleared first, so late callbacks return early; streaming is then torn down
        // and the running callbacks are awaited.
        transferring_ = false;
        clearStreaming("StartTransferData");
        waitForCallbacks();
        return status;
    }
    int code = 0;
    // Once the camera has acknowledged the start, a failure here goes through EndTransferData.
    // That call stops the timer, clears streaming, sends the end command and waits, because
    // transferring_ is already true.
    if (!torlan.functions().INT_StartKATimer(handle_, &code)) {
        writeLog(spdlog::level::warn, "StartTransferData startKATimer exception: {0}",
                 "INT_StartKATimer error" + std::to_string(static_cast<unsigned>(code)));
        EndTransferData();
        return HVX_ERROR_START_TRANSFER;
    }
    return HVX_SUCCEEDED;
}

// Failure is only logged, and the call is skipped entirely when the binding is unusable.
void Wn2::clearStreaming(const char* name) {
    TorlanBinding& torlan = exchange_.torlan();
    int code = 0;
    if (torlan.usable() && !torlan.functions().INT_ClearStreaming(handle_, &code)) {
        writeLog(spdlog::level::warn, "{0} clearStreaming exception: {1}", name,
                 "INT_ClearStreaming error" + std::to_string(static_cast<unsigned>(code)));
    }
}

// Polls every 1 ms with no upper bound and returns only when every receiveFrame has left.
void Wn2::waitForCallbacks() {
    const auto start = std::chrono::steady_clock::now();
    bool noticed = false;
    while (callbacksInFlight_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!noticed && std::chrono::steady_clock::now() - start >= kCallbackWaitNotice) {
            writeLog(spdlog::level::info,
                     "EndTransferData is waiting for the transfer callback to return");
            noticed = true;
        }
    }
}

HVX_STATUS Wn2::EndTransferData() {
    // A second call, or a call with no transfer running, returns success and does nothing.
    if (!transferring_.exchange(false)) {
        return HVX_SUCCEEDED;
    }
    TorlanBinding& torlan = exchange_.torlan();
    int code = 0;
    // A failure here is logged and the teardown goes on.
    if (!torlan.functions().INT_StopKATimer(handle_, &code)) {
        writeLog(spdlog::level::warn, "EndTransferData stopKATimer exception: {0}",
                 "INT_StopKATimer error" + std::to_string(static_cast<unsigned>(code)));
    }
    // Streaming is cleared before the end command is sent. The callbacks are awaited afterwards,
    // and the result of the end command is what the caller gets.
    clearStreaming("EndTransferData");
    const HVX_STATUS status =
        exchange_.run(handle_, "EndTransferData", {wn2::kEndTransferData, 0, 0, 0},
                      wire::reply::kTransferEnded, HVX_ERROR_END_TRANSFER);
    waitForCallbacks();
    return status;
}

HVX_STATUS Wn2::GetStreamStatistics(HVX_STREAM_STATISTICS* statistics) {
    if (handle_ < 0) {
        return HVX_ERROR_NOT_OPEN;
    }
    const TorlanBinding& torlan = exchange_.torlan();
    // A transport from before the counts were kept does not offer them.
    if (!torlan.usable() || torlan.functions().INT_GetStreamStatistics == nullptr) {
        return HVX_ERROR_NOT_SUPPORTED;
    }
    int code = 0;
    if (!torlan.functions().INT_GetStreamStatistics(handle_, statistics, &code)) {
        writeLog(spdlog::level::warn, "GetStreamStatistics: INT_GetStreamStatistics error{0}",
                 static_cast<unsigned>(code));
        return HVX_ERROR_NOT_SUPPORTED;
    }
    return HVX_SUCCEEDED;
}

void Wn2::onStreamFrame(const StreamFrame* frame, void* camera) {
    // A null frame, camera or data pointer is ignored before the in-flight count is touched.
    if (frame == nullptr || camera == nullptr || frame->data == nullptr) {
        return;
    }
    static_cast<Wn2*>(camera)->receiveFrame(*frame);
}

void Wn2::receiveFrame(const StreamFrame& frame) {
    // The count is raised before transferring_ is checked, so waitForCallbacks also waits for
    // callbacks that only return early. The Leave destructor lowers the count on every exit.
    ++callbacksInFlight_;
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{callbacksInFlight_};

    // Drops frames while stopped, empty frames, and frames larger than 120016 bytes.
    if (!transferring_ || frame.size == 0 || frame.size > GetMaxXferDataSize()) {
        return;
    }
    // Copied without the lock, since only this callback writes back_.
    std::memcpy(back_, frame.data, frame.size);
    // Byte 4 carries the damaged mark only when the frame is longer than four bytes.
    if (frame.size > 4) {
        back_[4] = frame.incomplete ? kDamagedMark : 0;
    }
    XferData record{};
    {
        arventa::ScopedLock buffers(bufferLock_);
        // The swap publishes the frame: the old front becomes the next back. An untaken frame is
        // therefore replaced, so the newest frame always wins.
        std::swap(back_, front_);
        newestSize_ = frame.size;
        newestFlag_ = frame.incomplete;
        newestWord_ = frame.imageNumber;
        record = {front_, frame.size, frame.imageNumber, frame.incomplete};
    }
    callbackRecord_ = record;
    const HVX_XFER_CALLBACK callback = GetXferCallback();
    // Checked again so that a stop that began during the copy skips the user callback.
    if (transferring_ && callback != nullptr) {
        InTransferCallback::Scope inCallback;
        callback(&callbackRecord_, GetXferUserData());
    }
}

HVX_STATUS Wn2::GetSingleXferData(XferData* xferData) {
    // Serves from the stream while it runs; otherwise it asks the camera for one image.
    return transferring_ ? takeNewestFrame(xferData) : readSingleFrame(xferData);
}

HVX_STATUS Wn2::takeNewestFrame(XferData* xferData) {
    std::uint32_t size = 0;
    std::uint8_t flag = 0;
    {
        arventa::ScopedLock buffers(bufferLock_);
        if (newestSize_ == 0) {
            return HVX_ERROR_NO_FRAME;
        }
        // After the swap the consumer buffer holds the newest frame, and the callback keeps
        // cycling back and front without reaching it.
        std::swap(front_, consumer_);
        size = newestSize_;
        flag = newestFlag_;
        newestSize_ = 0;
    }
    // Only this (camera-locked) path touches the consumer buffer.
    if (size > GetMaxXferDataSize()) {
        return HVX_ERROR_BUFFER_TOO_SMALL;
    }
    // The output is sized by the current height. A shorter frame is zero-filled up to it; for
    // example 96000 received against 96016 gives 16 zero bytes.
    const std::uint32_t frameSize = GetXferDataSize();
    const std::uint32_t copied = std::min(size, GetMaxXferDataSize());
    std::memcpy(xferData->data, consumer_, copied);
    if (copied < frameSize) {
        std::memset(xferData->data + copied, 0, frameSize - copied);
    }
    // The sequence word is read only when the frame has at least four bytes.
    xferData->word = size > 3 ? sequenceWord(consumer_) : 0;
    xferData->size = frameSize;
    xferData->flag = flag;
    // Byte 4 is rewritten from the saved flag so it agrees with xferData->flag.
    if (frameSize > 4) {
        xferData->data[4] = flag ? kDamagedMark : 0;
    }
    return HVX_SUCCEEDED;
}

HVX_STATUS Wn2::readSingleFrame(XferData* xferData) {
    // In sync-in mode 1 a single frame is requested only when the external sync status reports
    // present as 1 and a nonzero detail.
    if (cameraInfo_.syncInMode == 1) {
        std::uint32_t present = 0;
        std::uint32_t detail = 0;
        if (ReqExternalSyncStatus(&present, &detail) != HVX_SUCCEEDED || present != 1 ||
            detail == 0) {
            return HVX_ERROR_NO_EXTERNAL_SYNC;
        }
    }
    const std::uint32_t size = GetXferDataSize();
    std::uint8_t* frame = GetXferBuffer();
    try {
        // A thrown TorlanError becomes no frame after it is logged.
        exchange_.torlan().exchange(handle_, {wn2::kSingleImage, 1, 0, 0x10000}, frame, size);
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "GetSingleXferImage failed: {0}", error.what());
        return HVX_ERROR_NO_FRAME;
    }
    xferData->word = size >= 4 ? sequenceWord(frame) : 0;
    xferData->size = size;
    // A single frame is always reported complete, and its byte 4 is cleared to match.
    xferData->flag = 0;
    std::memcpy(xferData->data, frame, size);
    if (size > 4) {
        xferData->data[4] = 0;
    }
    return HVX_SUCCEEDED;
}

}  // namespace hvx

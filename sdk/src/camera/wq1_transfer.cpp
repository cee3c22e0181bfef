// Continuous and single-frame transfer of the USB camera. KOVAX runs the
// acquisition and calls back on its dispatcher thread with a frame it owns; the
// newest frame is copied out of KOVAX on request.

#include <chrono>
#include <cstring>
#include <thread>

#include "arventa/wire/usb_commands.h"
#include "camera/wq1.h"
#include "export_frame.h"
#include "library_state.h"

namespace hvx {

namespace wq1 = arventa::wire::wq1;

namespace {

// After a stream ends the camera needs this long before it can be opened again.
constexpr auto kStreamSettleTime = std::chrono::milliseconds(2000);
// The sequence word sits this far before the end of the device's frame.
constexpr std::uint32_t kSequenceFromEnd = 14;

std::uint16_t sequenceWord(const std::uint8_t* frame, std::uint32_t deviceLength) {
    if (deviceLength < kSequenceFromEnd) {
        return 0;
    }
    const std::uint8_t* word = frame + deviceLength - kSequenceFromEnd;
    return static_cast<std::uint16_t>(word[0] | word[1] << 8);
}

}  // namespace

HVX_STATUS Wq1::StartTransferData() {
    if (!open_) {
        return HVX_ERROR_NOT_OPEN;
    }
    if (transferring_) {
        return HVX_ERROR_BUSY;
    }
    if (const std::uint32_t status = raw(wq1::kStartStreaming); status != 0) {
        return status;
    }
    callbackRecord_ = XferData{};
    // Set before acquisition starts: the first frame may arrive at once.
    transferring_ = true;
    delivering_ = true;
    const std::uint32_t status = exchange_.kovax().functions().IBeginXferData(
        handle(), deviceFrameSize(cameraInfo_.height), &Wq1::onFrame, this);
    if (status != 0) {
        writeLog(spdlog::level::warn, "IBeginXferData error: {}", status);
        transferring_ = false;
        delivering_ = false;
        raw(wq1::kStopStreaming);
        return status;
    }
    return HVX_SUCCEEDED;
}

void Wq1::onFrame(std::uint8_t* data, std::uint32_t length, std::uint32_t, std::uint8_t,
                  void* camera) {
    if (data == nullptr || camera == nullptr) {
        return;
    }
    static_cast<Wq1*>(camera)->deliverFrame(data, length);
}

void Wq1::deliverFrame(std::uint8_t* data, std::uint32_t length) {
    const HVX_XFER_CALLBACK callback = GetXferCallback();
    if (!delivering_ || callback == nullptr) {
        return;
    }
    // KOVAX's frame buffers hold kMaxXferDataSize bytes, so the four bytes
    // after the device's frame are readable.
    callbackRecord_ = {data, xferDataSize(cameraInfo_.height), sequenceWord(data, length), 0};
    InTransferCallback::Scope inCallback;
    callback(&callbackRecord_, GetXferUserData());
}

// Ends acquisition (KOVAX returns once its callback has returned) and the
// camera's stream.
void Wq1::stopTransfer() {
    delivering_ = false;
    transferring_ = false;
    if (const std::uint32_t status = exchange_.kovax().functions().IEndXferData(handle());
        status != 0) {
        writeLog(spdlog::level::warn, "IEndXferData error: {}", status);
    }
    raw(wq1::kStopStreaming);
}

HVX_STATUS Wq1::EndTransferData() {
    if (!transferring_) {
        return HVX_SUCCEEDED;
    }
    delivering_ = false;
    if (const std::uint32_t status = exchange_.kovax().functions().IEndXferData(handle());
        status != 0) {
        writeLog(spdlog::level::warn, "IEndXferData error: {}", status);
        delivering_ = true;
        return status;
    }
    transferring_ = false;
    std::unique_ptr<CameraInfo> settings = CopyCameraInfo();
    HVX_STATUS status = raw(wq1::kStopStreaming);
    if (status == HVX_SUCCEEDED) {
        // The camera comes out of a stream only through a fresh open.
        std::this_thread::sleep_for(kStreamSettleTime);
        const std::uint32_t deviceNo = GetDeviceNo();
        Close();
        status = Open(deviceNo);
        if (status == HVX_SUCCEEDED) {
            status = ApplyCameraInfo(*settings);
        }
    }
    FreeCameraInfo(std::move(settings));
    return status;
}

bool Wq1::GetXferState() const {
    if (!transferring_) {
        return false;
    }
    int running = 0;
    return exchange_.kovax().functions().IIsXferring(handle(), &running) == 0 && running != 0;
}

HVX_STATUS Wq1::GetSingleXferData(XferData* xferData) {
    const std::uint32_t deviceSize = deviceFrameSize(cameraInfo_.height);
    const std::uint32_t size = xferDataSize(cameraInfo_.height);
    std::uint8_t* frame = GetXferBuffer();
    const KovaxFunctions& kovax = exchange_.kovax().functions();
    if (transferring_) {
        if (const std::uint32_t status = kovax.IGetNewestXferData(handle(), frame); status != 0) {
            writeLog(spdlog::level::warn, "IGetNewestXferData error: {}", status);
            return status;
        }
    } else {
        if (const std::uint32_t status = raw(wq1::kSingleImage); status != 0) {
            return status;
        }
        if (const std::uint32_t status = kovax.IReadData(handle(), frame, deviceSize);
            status != 0) {
            writeLog(spdlog::level::warn, "IReadData error: {}", status);
            return status;
        }
        std::memset(frame + deviceSize, 0, size - deviceSize);
    }
    xferData->word = sequenceWord(frame, deviceSize);
    xferData->size = size;
    xferData->flag = 0;
    std::memcpy(xferData->data, frame, size);
    return HVX_SUCCEEDED;
}

}  // namespace hvx

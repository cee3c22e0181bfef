/*
 * Declares Wq1, a BaseCamera whose commands go through a UsbExchange over a KOVAX handle and whose
 * settings are kept in the inherited cameraInfo_. The constants fix the timing and sizes the
 * camera code relies on: an 86.4 MHz clock, a 1246-pixel width, heights from 16 to 1024 in steps
 * of 16, and 320 bytes per line plus 4 per transfer. open_ follows the handle, while two atomics
 * track continuous transfer for IsXferring and Close.
 */
#pragma once
// The USB camera: opened by device number through KOVAX, stopped and restarted
// around every reconfiguration, and re-opened with its settings re-applied
// after continuous transfer.

#include <atomic>
#include <cstdint>

#include "KOVAX.h"
#include "camera/base_camera.h"
#include "camera/usb_exchange.h"

namespace hvx {

namespace wire = arventa::wire;

class Wq1 final : public BaseCamera {
  public:
    static constexpr std::uint32_t kClock = 86400000;
    static constexpr std::uint32_t kWidth = 1246;
    static constexpr std::uint32_t kMaxHeight = 1024;
    static constexpr std::uint32_t kMinHeight = 16;
    static constexpr std::uint32_t kHeightStep = 16;
    // Equals kClock / (16 × 84 + 1429), truncated: the rate of the shortest 16-line frame.
    static constexpr std::uint32_t kMaxFramerate = 31157;
    static constexpr std::uint32_t kMinFramerate = 1;
    // The largest sensor this class drives.
    static constexpr std::uint32_t kMaxSensorWidth = 1280;
    // Equals xferDataSize(kMaxHeight): 1024 × 320 + 4 = 327,684 bytes.
    static constexpr std::uint32_t kMaxXferDataSize = 0x50004;

    // The height a clock sum (expose-on + expose-off) leaves time for.
    static std::uint32_t heightAllowedByClocks(std::uint64_t clockSum);
    // 1008 lines give 322,560 bytes, and xferDataSize makes that 322,564.
    static constexpr std::uint32_t deviceFrameSize(std::uint32_t height) { return height * 320; }
    static constexpr std::uint32_t xferDataSize(std::uint32_t height) {
        return deviceFrameSize(height) + 4;
    }

    explicit Wq1(KovaxBinding& kovax);
    ~Wq1() override;

    HVX_STATUS Open(std::uint32_t deviceNo) override;
    void Close() override;
    const DeviceSpec& GetDeviceSpec() const override;
    HVX_STATUS ApplyCameraInfo(const CameraInfo& info) override;
    // open_ turns true once the transport opens, before Open's sequence has run, and false on
    // every Close.
    bool IsOpen() const override { return open_; }
    HVX_STATUS SetResolution(std::uint32_t height) override;
    HVX_STATUS SetQuantization(std::uint32_t index, std::uint16_t value,
                               std::uint32_t reciprocal) override;
    HVX_STATUS SetSingleXferTimeOut(bool automatic, std::uint32_t ms) override;
    HVX_STATUS SetContinuousXferTimeOut(bool automatic, std::uint32_t ms) override;
    HVX_STATUS SetRingBufferCount(std::uint32_t count) override;
    HVX_STATUS SetCaptureEnable(bool enable) override;
    HVX_STATUS SetExposeClock(std::uint32_t on, std::uint32_t off) override;
    HVX_STATUS SetFramerateShutter(std::uint32_t framerate, std::uint32_t shutter) override;
    HVX_STATUS SetFanState(std::uint32_t state) override;
    HVX_STATUS SetLEDMode(std::uint32_t mode) override;
    // SetFlashInfo and ResetSequenceNo always answer HVX_ERROR_NOT_SUPPORTED.
    HVX_STATUS SetFlashInfo(const void*) override { return HVX_ERROR_NOT_SUPPORTED; }
    HVX_STATUS SetSyncInMode(std::uint32_t mode) override;
    HVX_STATUS SetSyncInSignal(std::uint32_t signal) override;
    HVX_STATUS SetSyncOutDelay(std::uint32_t ns) override;
    HVX_STATUS SetSyncOutWidth(std::uint32_t ns) override;
    HVX_STATUS SetSyncOutTiming(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    HVX_STATUS UpdateSyncOut() override;
    HVX_STATUS GetSensorTemperature(std::int32_t* temperature) override;
    HVX_STATUS ResetSequenceNo() override { return HVX_ERROR_NOT_SUPPORTED; }
    HVX_STATUS StartTransferData() override;
    HVX_STATUS EndTransferData() override;
    bool IsXferring() const override { return transferring_; }
    // Also false once KOVAX's acquisition has ended by itself (the camera was
    // unplugged): the caller learns it at its next look, not from silence.
    bool GetXferState() const override;
    HVX_STATUS GetSingleXferData(XferData* xferData) override;
    // Follows the current height, so it changes with SetResolution, while GetMaxXferDataSize stays
    // fixed.
    std::uint32_t GetXferDataSize() const override { return xferDataSize(cameraInfo_.height); }
    std::uint32_t GetMaxXferDataSize() const override { return kMaxXferDataSize; }
    std::uint32_t GetMaxFramerate() const override;
    void GetMaxResolution(std::uint32_t* width, std::uint32_t* height) const override;
    void GetExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const override;
    void GetMinExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const override;
    HVX_STATUS SetSerialNo(std::uint64_t serialNo) override;
    bool IsSupported(std::uint32_t feature) const override;
    HVX_STATUS Reset(std::uint32_t deviceNo) override;
    HVX_STATUS SetSyncOutSignal(std::uint32_t signal) override;
    HVX_STATUS SetSyncOutMagnification(std::uint32_t magnification) override;
    HVX_STATUS UpdateCamInfo() override;
    HVX_STATUS WriteMaintenance8004(std::uint32_t value) override;
    HVX_STATUS WriteMaintenance8002(std::uint32_t value) override;
    HVX_STATUS WriteMaintenance8000(std::uint32_t value) override;

  private:
    // nullptr while closed, as Close clears it.
    KOVAX_HANDLE handle() const { return GetTransportHandle(); }
    // sub2 defaults to 0 for single-argument commands.
    HVX_STATUS write(const char* name, std::uint16_t com1, std::uint32_t sub1,
                     std::uint32_t sub2 = 0);
    HVX_STATUS read(const char* name, std::uint16_t com1, wire::CameraCommand* reply);
    // Sends a command without arguments and returns a status that Reset compares with 0.
    std::uint32_t raw(std::uint16_t com1);
    // IOpen only: the handle, without any exchange.
    HVX_STATUS openTransport(std::uint32_t deviceNo);
    HVX_STATUS openSequence();
    HVX_STATUS readMinExposeClocks();
    HVX_STATUS syncOutTimingFor(std::int64_t a, std::uint32_t b, std::uint32_t c);

    // Continuous transfer (wq1_transfer.cpp).
    static void onFrame(std::uint8_t* data, std::uint32_t length, std::uint32_t position,
                        std::uint8_t flag, void* camera);
    void deliverFrame(std::uint8_t* data, std::uint32_t length);
    void stopTransfer();

    // Holds the KOVAX binding that write, read and raw forward through.
    UsbExchange exchange_;
    bool open_ = false;
    // Set by SetCaptureEnable and cleared by Close.
    bool captureEnabled_ = false;
    // Close checks it to stop a running transfer before releasing the handle.
    std::atomic<bool> transferring_{false};
    // Cleared before acquisition is ended, so no new callback starts meanwhile.
    std::atomic<bool> delivering_{false};
    XferData callbackRecord_{};
};

}  // namespace hvx

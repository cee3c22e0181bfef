/*
 * Declares the network camera as a BaseCamera that sends every command through one NetworkExchange
 * over the TORLANB handle it opened. The handle, the open flag and the transfer flag gate most
 * calls: a negative handle means not open, and transfer may start only while no transfer is
 * running. During continuous transfer the stream callback and single-frame requests share three
 * buffer pointers and the newest-frame fields under bufferLock_. A count of callbacks in flight
 * lets stopping wait until no callback still touches those buffers. Time settings pass through
 * setNs/getNs with an NsSetting.
 */
#pragma once
// The network camera: opened by IPv4 address through TORLANB, its settings
// kept in step with every acknowledged command, continuous transfer through
// TORLANB's streaming into three rotating frame buffers.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "TORLANB.h"
#include "camera/base_camera.h"
#include "camera/network_exchange.h"

namespace hvx {

namespace wire = arventa::wire;

class Wn2 final : public BaseCamera {
  public:
    static constexpr std::uint32_t kClock = 65000000;
    static constexpr std::uint32_t kWidth = 800;
    static constexpr std::uint32_t kMaxHeight = 600;
    static constexpr std::uint32_t kHeightStep = 8;
    static constexpr std::uint32_t kMinFramerate = 5;
    static constexpr std::uint32_t kMaxFramerate = 50000;
    static constexpr std::uint32_t kMinExposeOnClock = 900;
    static constexpr std::uint32_t kMinExposeOffClock = 400;
    static constexpr std::uint32_t kMaxClockSum = 13000000;
    // Same value as xferDataSize(kMaxHeight): 600 * 200 + 16 = 120016 bytes. The stream callback
    // drops any frame larger than this.
    static constexpr std::uint32_t kMaxXferDataSize = kMaxHeight * 200 + 16;

    // The height a clock sum (expose-on + expose-off) leaves time for.
    static std::uint32_t heightAllowedByClocks(std::uint64_t clockSum);
    // Computed in 32-bit arithmetic; for example a height of 480 gives 480 * 200 + 16 = 96016
    // bytes.
    static constexpr std::uint32_t xferDataSize(std::uint32_t height) { return height * 200 + 16; }

    explicit Wn2(TorlanBinding& torlan);
    ~Wn2() override;

    HVX_STATUS Open(std::uint32_t address) override;
    void Close() override;
    const DeviceSpec& GetDeviceSpec() const override;
    HVX_STATUS ApplyCameraInfo(const CameraInfo& info) override;
    bool IsOpen() const override { return open_; }
    HVX_STATUS SetResolution(std::uint32_t height) override;
    HVX_STATUS SetQuantization(std::uint32_t index, std::uint16_t value,
                               std::uint32_t reciprocal) override;
    // These overrides take no action on the camera and report success.
    HVX_STATUS SetSingleXferTimeOut(bool, std::uint32_t) override { return HVX_SUCCEEDED; }
    HVX_STATUS SetContinuousXferTimeOut(bool, std::uint32_t) override { return HVX_SUCCEEDED; }
    HVX_STATUS SetRingBufferCount(std::uint32_t count) override;
    HVX_STATUS SetCaptureEnable(bool) override { return HVX_SUCCEEDED; }
    HVX_STATUS SetExposeClock(std::uint32_t on, std::uint32_t off) override;
    HVX_STATUS SetFramerateShutter(std::uint32_t framerate, std::uint32_t shutter) override;
    // Features this camera lacks report not supported instead of failing silently.
    HVX_STATUS SetFanState(std::uint32_t) override { return HVX_ERROR_NOT_SUPPORTED; }
    HVX_STATUS SetLEDMode(std::uint32_t mode) override;
    HVX_STATUS SetFlashInfo(const void*) override { return HVX_ERROR_NOT_SUPPORTED; }
    HVX_STATUS SetSyncInMode(std::uint32_t mode) override;
    HVX_STATUS SetSyncInSignal(std::uint32_t signal) override;
    HVX_STATUS SetSyncOutDelay(std::uint32_t ns) override;
    HVX_STATUS SetSyncOutWidth(std::uint32_t ns) override;
    HVX_STATUS SetSyncOutTiming(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return HVX_SUCCEEDED;
    }
    HVX_STATUS UpdateSyncOut() override { return HVX_SUCCEEDED; }
    HVX_STATUS GetSensorTemperature(std::int32_t*) override { return HVX_ERROR_NOT_SUPPORTED; }
    HVX_STATUS ResetSequenceNo() override;
    HVX_STATUS StartTransferData() override;
    HVX_STATUS EndTransferData() override;
    // Reads the atomic flag that the stream callback checks on another thread.
    bool IsXferring() const override { return transferring_; }
    HVX_STATUS GetStreamStatistics(HVX_STREAM_STATISTICS* statistics) override;
    HVX_STATUS GetSingleXferData(XferData* xferData) override;
    // Follows cameraInfo_.height, so the size changes with each accepted resolution.
    // StartTransferData fixes the streaming size from this value when it begins.
    std::uint32_t GetXferDataSize() const override { return xferDataSize(cameraInfo_.height); }
    std::uint32_t GetMaxXferDataSize() const override { return kMaxXferDataSize; }
    std::uint32_t GetMaxFramerate() const override;
    void GetMaxResolution(std::uint32_t* width, std::uint32_t* height) const override;
    void GetExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const override;
    void GetMinExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const override;
    HVX_STATUS SetSerialNo(std::uint64_t serialNo) override;
    bool IsSupported(std::uint32_t feature) const override;
    HVX_STATUS ReqExternalSyncStatus(std::uint32_t* first, std::uint32_t* second) override;
    HVX_STATUS ResetFlashData(std::uint32_t first, std::uint32_t second) override;
    HVX_STATUS SetPixelDefectPoint(std::uint32_t index, std::uint32_t x, std::uint32_t y) override;
    HVX_STATUS GetPixelDefectPoint(std::uint32_t index, std::int32_t* x, std::int32_t* y) override;
    void GetSupportedGeneralOutSignal(std::uint32_t type, bool* supported) const override;
    HVX_STATUS GetGeneralOutSignal(std::uint32_t port, std::uint32_t* type) override;
    HVX_STATUS SetGeneralOutSignal(std::uint32_t port, std::uint32_t type) override;
    HVX_STATUS GetSupportedGeneralInSignal(std::uint32_t type, bool* supported) const override;
    HVX_STATUS SetGeneralInSignal(std::uint32_t port, std::uint32_t type) override;
    HVX_STATUS GetGeneralInSignal(std::uint32_t port, std::uint32_t* type) override;
    HVX_STATUS GetSyncOutDelay(std::uint32_t* ns) override;
    HVX_STATUS GetSyncOutWidth(std::uint32_t* ns) override;
    HVX_STATUS GetSyncInDelay(std::uint32_t* ns) override;
    HVX_STATUS SetSyncInDelay(std::uint32_t ns) override;
    HVX_STATUS GetTrigInDelay(std::uint32_t* ns) override;
    HVX_STATUS SetTrigInDelay(std::uint32_t ns) override;
    HVX_STATUS GetTrigOutWidth(std::uint32_t* ns) override;
    HVX_STATUS SetTrigOutWidth(std::uint32_t ns) override;
    HVX_STATUS GetPPOutWidth(std::uint32_t* ns) override;
    HVX_STATUS SetPPOutWidth(std::uint32_t ns) override;
    HVX_STATUS GetPPOutDelay(std::uint32_t* ns) override;
    HVX_STATUS SetPPOutDelay(std::uint32_t ns) override;
    HVX_STATUS GetSyncOutTimes(std::uint32_t* times) override;
    HVX_STATUS SetSyncOutTimes(std::uint32_t times) override;
    HVX_STATUS SetEPOCTime(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                           std::uint32_t hour, std::uint32_t minute, std::uint32_t second) override;
    HVX_STATUS SetTimeOfDay(std::uint64_t timeOfDay) override;
    HVX_STATUS SetCamModel(std::uint32_t model) override;
    HVX_STATUS SetNetworkInfo(std::uint32_t kind, std::uint32_t value) override;
    HVX_STATUS SetKATimerInterval(std::uint32_t interval) override;
    HVX_STATUS SetKAWaitTime(std::uint32_t waitTime) override;
    HVX_STATUS GetKAWaitTime(std::uint32_t* waitTime) override;
    HVX_STATUS GetHardwareVersion(std::uint32_t* version) override;
    HVX_STATUS GetMacAddress(std::uint8_t mac[6]) override;
    HVX_STATUS SetMacAddress(const std::uint8_t mac[6]) override;
    HVX_STATUS UpdateCamInfo() override;

    // Returns -1 until a handle is held, which is the value StartTransferData and
    // GetStreamStatistics treat as not open.
    int torlanHandle() const { return handle_; }

    // A time setting carried in units of 100 ns (defined beside its uses).
    struct NsSetting;

  private:
    // sub1 defaults to 0 when a command needs no argument.
    HVX_STATUS read(const char* name, std::uint16_t com1, wire::CameraCommand* reply,
                    std::uint32_t sub1 = 0);
    HVX_STATUS write(const char* name, std::uint16_t com1, std::uint32_t sub1,
                     std::uint32_t sub2 = 0, std::uint16_t com2 = 0);
    HVX_STATUS sendHeight(std::uint32_t height);
    HVX_STATUS setNs(const NsSetting& setting, std::uint32_t ns);
    HVX_STATUS getNs(const NsSetting& setting, std::uint32_t* ns);
    HVX_STATUS readSettings();

    // Continuous transfer (wn2_transfer.cpp).
    static void onStreamFrame(const StreamFrame* frame, void* camera);
    void receiveFrame(const StreamFrame& frame);
    void clearStreaming(const char* name);
    // Blocks until callbacksInFlight_ falls to zero.
    void waitForCallbacks();
    HVX_STATUS takeNewestFrame(XferData* xferData);
    HVX_STATUS readSingleFrame(XferData* xferData);

    NetworkExchange exchange_;
    // A negative value means not open.
    int handle_ = -1;
    bool open_ = false;
    // Atomic because the stream callback reads it on the transport's thread. EndTransferData
    // clears it with exchange, so only one caller runs the teardown.
    std::atomic<bool> transferring_{false};
    std::array<std::uint8_t, 6> macCache_{};

    // Kept as a member so the pointer given to the user callback stays valid after receiveFrame
    // builds it. It is overwritten on each frame.
    XferData callbackRecord_{};
    // At each start bufferB_ and bufferC_ become the front and consumer buffers, and the transfer
    // buffer becomes the back buffer. Later swaps rotate these roles, so any of the three may hold
    // any role.
    std::vector<std::uint8_t> bufferB_;
    std::vector<std::uint8_t> bufferC_;
    // Written only by the stream callback, outside the lock. It is handed to another role only by
    // swaps made under bufferLock_.
    std::uint8_t* back_ = nullptr;
    std::uint8_t* front_ = nullptr;
    std::uint8_t* consumer_ = nullptr;
    // Zero means no unread frame. takeNewestFrame resets it to zero, so each frame is taken at
    // most once.
    std::uint32_t newestSize_ = 0;
    std::uint8_t newestFlag_ = 0;
    std::uint16_t newestWord_ = 0;
    // Guards the three buffer pointers and the newest* fields. It is held only around swaps, never
    // around copies.
    arventa::CriticalLock bufferLock_;
    // Raised on entry to every receiveFrame call and lowered on every return path.
    std::atomic<int> callbacksInFlight_{0};
};

}  // namespace hvx

/*
 * Declares the abstract camera, which has three kinds of operation: pure virtual ones each camera
 * class implements for its own device, virtual defaults from base_camera.cpp that a class
 * overrides when it has the feature, and protected helpers over the shared state. Derived setters
 * that end in remember store a value in cameraInfo_ only after the device call succeeded. Defaults
 * such as GetSyncOutDelay, ApplyExposeMargin and GetAutoXferTimeOut then read that record. The
 * device number and transport handle can be set only from derived classes, and the object cannot
 * be copied or assigned.
 */
#pragma once
// The camera object behind an HVXLIB handle. The virtual operations keep a
// fixed order; an operation a camera class does not provide answers 26.

#include <cstdint>
#include <memory>
#include <vector>

#include "HVXLIB.h"
#include "arventa/lock_obj.h"
#include "camera/camera_info.h"

namespace hvx {

class BaseCamera {
  public:
    // The size fixes the transfer buffer for the object's lifetime. Explicit, so a bare number
    // never converts to a camera.
    explicit BaseCamera(std::size_t xferBufferSize);
    // Copying is deleted because each object owns its transfer buffer and lock and holds one
    // transport handle.
    BaseCamera(const BaseCamera&) = delete;
    BaseCamera& operator=(const BaseCamera&) = delete;

    virtual ~BaseCamera();                                           // 0
    // The base has no transport of its own, so opening, closing and the device spec all come from
    // each camera class.
    virtual HVX_STATUS Open(std::uint32_t address) = 0;              // 1
    virtual void Close() = 0;                                        // 2
    // The clock conversions, resolution and framerate limits and the automatic timeout all read
    // their figures from this spec.
    virtual const DeviceSpec& GetDeviceSpec() const = 0;             // 3
    virtual HVX_STATUS ApplyCameraInfo(const CameraInfo& info) = 0;  // 4
    virtual bool IsOpen() const = 0;                                 // 5
    virtual std::uint32_t GetDeviceNo() const;                       // 6
    virtual void* GetTransportHandle() const;                        // 7
    virtual arventa::MutexLock& GetLock();                           // 8
    virtual std::uint8_t* GetXferBuffer();                           // 9
    virtual CameraInfo& GetCameraInfo();                             // 10
    virtual HVX_XFER_CALLBACK GetXferCallback() const;               // 11
    virtual void SetXferCallback(HVX_XFER_CALLBACK callback);        // 12
    virtual void* GetXferUserData() const;                           // 13
    virtual void SetXferUserData(void* userData);                    // 14
    // Only a height is taken: the width is fixed at the spec's maxWidth, as GetResolutionLimit
    // reports.
    virtual HVX_STATUS SetResolution(std::uint32_t height) = 0;      // 15
    virtual HVX_STATUS SetQuantization(std::uint32_t index, std::uint16_t value,
                                       std::uint32_t reciprocal) = 0;  // 16
    // The whole table, entry by entry through SetQuantization.
    virtual HVX_STATUS SetQuantization2(const std::uint16_t table[64]);                 // 17
    virtual HVX_STATUS SetSingleXferTimeOut(bool automatic, std::uint32_t ms) = 0;      // 18
    virtual HVX_STATUS SetContinuousXferTimeOut(bool automatic, std::uint32_t ms) = 0;  // 19
    virtual HVX_STATUS SetRingBufferCount(std::uint32_t count) = 0;                     // 20
    virtual HVX_STATUS SetCaptureEnable(bool enable) = 0;                               // 21
    // Both values are in device clocks. RestoreExposeClock and ApplyExposeMargin reach the device
    // only through this call.
    virtual HVX_STATUS SetExposeClock(std::uint32_t on, std::uint32_t off) = 0;         // 22
    virtual HVX_STATUS SetFramerateShutter(std::uint32_t framerate,
                                           std::uint32_t shutter) = 0;  // 23
    virtual HVX_STATUS SetFanState(std::uint32_t state) = 0;            // 24
    virtual HVX_STATUS SetLEDMode(std::uint32_t mode) = 0;              // 25
    virtual HVX_STATUS SetFlashInfo(const void* flashInfo) = 0;         // 26
    virtual HVX_STATUS SetSyncInMode(std::uint32_t mode) = 0;           // 27
    virtual HVX_STATUS SetSyncInSignal(std::uint32_t signal) = 0;       // 28
    virtual HVX_STATUS SetSyncOutDelay(std::uint32_t ns) = 0;           // 29
    virtual HVX_STATUS SetSyncOutWidth(std::uint32_t ns) = 0;           // 30
    virtual HVX_STATUS SetSyncOutTiming(std::uint32_t a, std::uint32_t b,
                                        std::uint32_t c) = 0;                               // 31
    virtual HVX_STATUS UpdateSyncOut() = 0;                                                 // 32
    virtual HVX_STATUS GetSensorTemperature(std::int32_t* temperature) = 0;                 // 33
    virtual HVX_STATUS ResetSequenceNo() = 0;                                               // 34
    virtual HVX_STATUS StartTransferData() = 0;                                             // 35
    virtual HVX_STATUS EndTransferData() = 0;                                               // 36
    virtual bool IsXferring() const = 0;                                                    // 37
    virtual HVX_STATUS GetSingleXferData(XferData* xferData) = 0;                           // 38
    virtual std::uint32_t GetXferDataSize() const = 0;                                      // 39
    virtual std::uint32_t GetMaxXferDataSize() const = 0;                                   // 40
    virtual std::uint32_t GetMaxFramerate() const = 0;                                      // 41
    virtual void GetMaxResolution(std::uint32_t* width, std::uint32_t* height) const = 0;   // 42
    virtual void GetExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const = 0;        // 43
    virtual void GetMinExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const = 0;     // 44
    virtual HVX_STATUS SetSerialNo(std::uint64_t serialNo) = 0;                             // 45
    virtual std::unique_ptr<CameraInfo> CopyCameraInfo() const;                             // 46
    virtual void FreeCameraInfo(std::unique_ptr<CameraInfo> copy) const;                    // 47
    virtual std::uint64_t GetSerialNo() const;                                              // 48
    virtual void GetResolutionLimit(std::uint32_t limit[6]) const;                          // 49
    virtual void GetFramerateLimit(std::uint32_t limit[2]) const;                           // 50
    // ClockToNs answers multiples of 100 ns, never under 100. NsToClock rounds up, so converting
    // there and back need not give the starting value.
    virtual std::uint32_t ClockToNs(std::uint32_t clocks) const;                            // 51
    virtual std::uint32_t NsToClock(std::uint32_t ns) const;                                // 52
    virtual HVX_STATUS SetMaxHeight();                                                      // 53
    virtual void SaveExposeClock();                                                         // 54
    virtual HVX_STATUS RestoreExposeClock();                                                // 55
    virtual HVX_STATUS ApplyExposeMargin();                                                 // 56
    // The default answers false for every feature number.
    virtual bool IsSupported(std::uint32_t feature) const;                                  // 57
    virtual HVX_STATUS Reset(std::uint32_t deviceNo);                                       // 58
    virtual HVX_STATUS SetSyncOutSignal(std::uint32_t signal);                              // 59
    virtual HVX_STATUS SetSyncOutMagnification(std::uint32_t magnification);                // 60
    virtual HVX_STATUS ReqExternalSyncStatus(std::uint32_t* first, std::uint32_t* second);  // 61
    virtual HVX_STATUS ResetFlashData(std::uint32_t first, std::uint32_t second);           // 62
    virtual HVX_STATUS SetPixelDefectPoint(std::uint32_t index, std::uint32_t x,
                                           std::uint32_t y);  // 63
    virtual HVX_STATUS GetPixelDefectPoint(std::uint32_t index, std::int32_t* x,
                                           std::int32_t* y);                               // 64
    virtual void GetSupportedGeneralOutSignal(std::uint32_t type, bool* supported) const;  // 65
    virtual HVX_STATUS GetGeneralOutSignal(std::uint32_t port, std::uint32_t* type);       // 66
    virtual HVX_STATUS SetGeneralOutSignal(std::uint32_t port, std::uint32_t type);        // 67
    virtual HVX_STATUS GetSupportedGeneralInSignal(std::uint32_t type,
                                                   bool* supported) const;           // 68
    virtual HVX_STATUS SetGeneralInSignal(std::uint32_t port, std::uint32_t type);   // 69
    virtual HVX_STATUS GetGeneralInSignal(std::uint32_t port, std::uint32_t* type);  // 70
    // These two defaults succeed with the cached record's values. The pairs that follow, through
    // SyncOutTimes, plus the KAWaitTime pair, are generated by one macro and answer
    // HVX_ERROR_NOT_SUPPORTED.
    virtual HVX_STATUS GetSyncOutDelay(std::uint32_t* ns);                           // 71
    virtual HVX_STATUS GetSyncOutWidth(std::uint32_t* ns);                           // 72
    virtual HVX_STATUS GetSyncInDelay(std::uint32_t* ns);                            // 73
    virtual HVX_STATUS SetSyncInDelay(std::uint32_t ns);                             // 74
    virtual HVX_STATUS GetTrigInDelay(std::uint32_t* ns);                            // 75
    virtual HVX_STATUS SetTrigInDelay(std::uint32_t ns);                             // 76
    virtual HVX_STATUS GetTrigOutWidth(std::uint32_t* ns);                           // 77
    virtual HVX_STATUS SetTrigOutWidth(std::uint32_t ns);                            // 78
    virtual HVX_STATUS GetExposeDelay(std::uint32_t* ns);                            // 79
    virtual HVX_STATUS SetExposeDelay(std::uint32_t ns);                             // 80
    virtual HVX_STATUS GetPPOutWidth(std::uint32_t* ns);                             // 81
    virtual HVX_STATUS SetPPOutWidth(std::uint32_t ns);                              // 82
    virtual HVX_STATUS GetPPOutDelay(std::uint32_t* ns);                             // 83
    virtual HVX_STATUS SetPPOutDelay(std::uint32_t ns);                              // 84
    virtual HVX_STATUS GetSyncOutTimes(std::uint32_t* times);                        // 85
    virtual HVX_STATUS SetSyncOutTimes(std::uint32_t times);                         // 86
    virtual HVX_STATUS SetEPOCTime(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                   std::uint32_t hour, std::uint32_t minute,
                                   std::uint32_t second);                        // 87
    virtual HVX_STATUS SetTimeOfDay(std::uint64_t timeOfDay);                    // 88
    virtual HVX_STATUS SetCamModel(std::uint32_t model);                         // 89
    virtual HVX_STATUS SetNetworkInfo(std::uint32_t kind, std::uint32_t value);  // 90
    virtual HVX_STATUS SetKATimerInterval(std::uint32_t interval);               // 91
    virtual HVX_STATUS SetKAWaitTime(std::uint32_t waitTime);                    // 92
    virtual HVX_STATUS GetKAWaitTime(std::uint32_t* waitTime);                   // 93
    virtual HVX_STATUS GetHardwareVersion(std::uint32_t* version);               // 94
    virtual HVX_STATUS GetMacAddress(std::uint8_t mac[6]);                       // 95
    virtual HVX_STATUS SetMacAddress(const std::uint8_t mac[6]);                 // 96
    // The default simply forwards to IsXferring.
    virtual bool GetXferState() const;                                           // 97
    virtual HVX_STATUS UpdateCamInfo() = 0;                                      // 98
    // Device maintenance writes of the USB camera (commands 0x8004, 0x8002, 0x8000).
    virtual HVX_STATUS WriteMaintenance8004(std::uint32_t value);  // 99
    virtual HVX_STATUS WriteMaintenance8002(std::uint32_t value);  // 100
    virtual HVX_STATUS WriteMaintenance8000(std::uint32_t value);  // 101
    // The answer is in milliseconds: one exposure period from the cached on and off clocks,
    // rounded up, plus 100.
    virtual std::uint32_t GetAutoXferTimeOut() const;              // 102
    // What the transport's stream delivered and lost; not supported by default.
    virtual HVX_STATUS GetStreamStatistics(HVX_STREAM_STATISTICS* statistics);  // 103

  protected:
    // The tail of a setter: the camera information takes a value only once
    // the camera accepted the write (or answered the read). Answers status.
    template <class Member, class Value>
    HVX_STATUS remember(HVX_STATUS status, Member CameraInfo::*member, Value value) {
        // The value is cast to the member's own type, so a wider or signed argument is narrowed
        // here. On failure the member keeps its previous value.
        if (status == HVX_SUCCEEDED) {
            cameraInfo_.*member = static_cast<Member>(value);
        }
        return status;
    }
    // The same for what takes more than one member.
    template <class Keep>
    static HVX_STATUS remember(HVX_STATUS status, Keep&& keep) {
        // The callable runs only on success, so every member it writes changes together or not at
        // all. Being static, this overload never touches cameraInfo_ itself; the callable must
        // reach the object to write it.
        if (status == HVX_SUCCEEDED) {
            keep();
        }
        return status;
    }

    // The record with every member at its initial value.
    void resetCameraInfo() { cameraInfo_ = CameraInfo{}; }
    // Only derived classes set these two. The public getters read them back and answer 0 and
    // nullptr until then.
    void setDeviceNo(std::uint32_t deviceNo) { deviceNo_ = deviceNo; }
    void setTransportHandle(void* handle) { transportHandle_ = handle; }

    // Protected, so derived setters and remember write it directly. GetCameraInfo also hands out a
    // mutable reference to this same record.
    CameraInfo cameraInfo_;

  private:
    std::uint32_t deviceNo_ = 0;
    void* transportHandle_ = nullptr;
    // The lock is built with kDefaultWaitMs and handed out by reference through GetLock. Nothing
    // in base_camera.cpp takes it.
    arventa::MutexLock lock_{arventa::MutexLock::kDefaultWaitMs};
    std::vector<std::uint8_t> xferBuffer_;
    // The callback stays null until SetXferCallback. The user data is stored beside it with its
    // own setter and is never read by the base.
    HVX_XFER_CALLBACK xferCallback_ = nullptr;
    void* xferUserData_ = nullptr;
};

}  // namespace hvx

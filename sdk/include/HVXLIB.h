#ifndef HVXLIB_H
#define HVXLIB_H
/* HVXLIB: the camera SDK. Every export answers an unsigned status, 0 = success. */

#include <stdbool.h>
#include <stdint.h>

#include "arventa/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HVXLIB_BUILDING)
#define HVXLIB_API __attribute__((visibility("default")))
#else
#define HVXLIB_API
#endif

typedef uint32_t HVX_STATUS;
typedef void* HVX_HANDLE;

#define HVX_SUCCEEDED 0u
#define HVX_ERROR_NOT_INITIALIZED 1u
#define HVX_ERROR_ALREADY_INITIALIZED 2u
#define HVX_ERROR_DEVICE_NUMBER 3u
#define HVX_ERROR_NULL_HANDLE 4u
#define HVX_ERROR_ARGUMENT 5u
#define HVX_ERROR_OUT_OF_RANGE 6u
#define HVX_ERROR_FRAMERATE_RANGE 7u
#define HVX_ERROR_EXPOSE_TIMING 8u
#define HVX_ERROR_CREATE_DEVICE 9u
#define HVX_ERROR_NOT_OPEN 10u
#define HVX_ERROR_LIBRARY_MISSING 13u
#define HVX_ERROR_LOCK_TIMEOUT 14u
#define HVX_ERROR_READ_COMMAND 15u
#define HVX_ERROR_WRITE_COMMAND 16u
#define HVX_ERROR_BUFFER_TOO_SMALL 17u
#define HVX_ERROR_START_TRANSFER 20u
#define HVX_ERROR_NO_FRAME 21u
#define HVX_ERROR_END_TRANSFER 22u
#define HVX_ERROR_BUSY 23u
#define HVX_ERROR_SYNC_MODE 25u
#define HVX_ERROR_NOT_SUPPORTED 26u
#define HVX_ERROR_ADAPTERS 33u
#define HVX_ERROR_DISCOVERY 34u
#define HVX_ERROR_NETWORK_SETTING 35u
#define HVX_ERROR_GPU_NOT_SETUP 32u
#define HVX_ERROR_NO_EXTERNAL_SYNC 37u

/* The 24-byte frame header record of HVX_ExtractWn2XferHeader; a non-zero byte
   at these offsets marks the frame. */
typedef struct HVX_XFER_HEADER {
    uint8_t bytes[24];
} HVX_XFER_HEADER;
#define HVX_XFER_HEADER_DAMAGED 4
#define HVX_XFER_HEADER_NO_EXTERNAL_SYNC 5
#define HVX_XFER_HEADER_PTP 7
#define HVX_XFER_HEADER_TRIGGER 8

typedef struct HVX_GPU_SIZE {
    uint32_t width;
    uint32_t height;
} HVX_GPU_SIZE;

/* Loads the USB transport and the decode utility and opens the log. Answers 2
   when already initialised; 13 when a library is missing or incomplete. */
HVXLIB_API HVX_STATUS HVX_Initialize(void);

/* Sends the log to standard output instead of the log file from now on. */
HVXLIB_API HVX_STATUS HVX_SetConsoleLog(int enable);

/* Decoding: forwarded to the decode utility after the argument checks (5).
   Frames are told by byte 1: 0xA7/0xA8 network (800 x 600 at most, DC width
   100), 0xFF USB (1246 x 1024, DC width 160). x and y are multiples of 8. */
HVXLIB_API HVX_STATUS HVX_DecodeData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                     const uint16_t table[64]);
HVXLIB_API HVX_STATUS HVX_DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y,
                                                uint32_t width, uint32_t height, uint32_t linePitch,
                                                const uint8_t* frame, const uint16_t table[64],
                                                uint32_t threadCount);
HVXLIB_API HVX_STATUS HVX_DecodeDCTData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                        uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                        const uint16_t table[64]);
HVXLIB_API HVX_STATUS HVX_DecodeDCData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                       uint32_t height, const uint8_t* frame);
HVXLIB_API HVX_STATUS HVX_ExtractSequenceNo(const uint8_t* frame, uint32_t width, uint32_t height,
                                            uint16_t* sequenceNo);
HVXLIB_API HVX_STATUS HVX_ExtractSequenceNo_WN2(const uint8_t* frame, uint16_t* sequenceNo);
HVXLIB_API HVX_STATUS HVX_ExtractWn2XferHeader(const uint8_t* frame, HVX_XFER_HEADER* header);
/* The frame's time stamp in seconds since 1970-01-01 UTC. */
HVXLIB_API HVX_STATUS HVX_GetTimeCode2EPOC(const uint8_t* frame, double* seconds);
/* Gains for every later colour decode of the process. */
HVXLIB_API HVX_STATUS HVX_SetWhiteBalanceGain(double red, double green, double blue);
/* HVX_DecodeData with white-balance gains of its own (each 0..16) instead of
   the process-wide ones, which it neither reads nor changes: decodes with
   different gains (a replayed file beside a live camera) may run at once. */
HVXLIB_API HVX_STATUS HVX_DecodeDataWithGains(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                              uint32_t height, uint32_t linePitch,
                                              const uint8_t* frame, const uint16_t table[64],
                                              double red, double green, double blue);

/* GPU decoding: 32 when it was not set up. */
HVXLIB_API HVX_STATUS HVX_GetAvailableGPUProcess(void);
HVXLIB_API HVX_STATUS HVX_SetupGPUDecode(HVX_GPU_SIZE size);
HVXLIB_API HVX_STATUS HVX_TeardownGPUDecode(void);
HVXLIB_API HVX_STATUS HVX_IsSetupGPUDecode(bool* isSetup);
HVXLIB_API HVX_STATUS HVX_GetGPULastError(uint32_t* error);
HVXLIB_API HVX_STATUS HVX_DecodeGPU(uint8_t mode, const uint8_t* frame, uint8_t* dst,
                                    uint32_t linePitch);

/* ---- Cameras: detection, opening, settings and transfer ---- */

/* A frame: the data pointer, its size in bytes, the sequence word and the
   transport's per-frame flag. Byte 4 of a network frame is 0x80 on a damaged
   frame. Handed to a transfer callback it is valid only during the call. */
typedef struct XferData {
    uint8_t* data;
    uint32_t size;
    uint16_t word;
    uint8_t flag;
} XferData;

/* Runs on a transport thread for every frame of a continuous transfer. It may
   call any export except HVX_EndXferData and HVX_CloseDevice (they answer 23). */
typedef void (*HVX_XFER_CALLBACK)(XferData* xferData, void* userData);

/* Detection options: device type flags (bit 0 USB, bit 1 network, 0 both),
   adapter filter, target address, network mode (0 discovery, 1 ask target). */
typedef struct HVX_DETECT_OPTIONS {
    uint32_t deviceTypeFlags;
    uint32_t adapterAddress;
    uint32_t targetAddress;
    uint32_t networkMode;
} HVX_DETECT_OPTIONS;

HVXLIB_API HVX_STATUS HVX_DetectDevice(HVX_DEVICE_LIST* list);
HVXLIB_API HVX_STATUS HVX_DetectDevice2(const HVX_DETECT_OPTIONS* options, HVX_DEVICE_LIST* list);
HVXLIB_API HVX_STATUS HVX_OpenDevice(uint32_t deviceNo, HVX_HANDLE* handle);
/* Opens entry `index` of the last HVX_DetectDevice2 list. */
HVXLIB_API HVX_STATUS HVX_OpenDevice2(uint32_t index, HVX_HANDLE* handle);
HVXLIB_API HVX_STATUS HVX_CloseDevice(HVX_HANDLE handle);
HVXLIB_API HVX_STATUS HVX_ResetDevice(uint32_t deviceNo);
HVXLIB_API HVX_STATUS HVX_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO* adapters);
HVXLIB_API HVX_STATUS HVX_DiscoveryDevice(uint32_t adapterAddress, int* count,
                                          HVX_NETWORK_INFO* cameras);
HVXLIB_API HVX_STATUS HVX_ForceSetNetworkSetting(uint32_t adapterAddress,
                                                 const HVX_NETWORK_INFO* setting,
                                                 uint32_t temporary, HVX_NETWORK_INFO* result);

/* Queries. Expose and sync times are in ns, "_Clock" forms in sensor clocks. */
HVXLIB_API HVX_STATUS HVX_IsSupported(HVX_HANDLE handle, uint32_t feature, uint8_t* supported);
HVXLIB_API HVX_STATUS HVX_GetColorType(HVX_HANDLE handle, uint32_t* colorType);
HVXLIB_API HVX_STATUS HVX_GetIPAddress(HVX_HANDLE handle, uint32_t* address);
HVXLIB_API HVX_STATUS HVX_GetMacAddress(HVX_HANDLE handle, uint8_t mac[6]);
HVXLIB_API HVX_STATUS HVX_GetResolution(HVX_HANDLE handle, uint32_t* width, uint32_t* height);
HVXLIB_API HVX_STATUS HVX_GetMaxResolution(HVX_HANDLE handle, uint32_t* width, uint32_t* height);
/* Maximum width, maximum height, minimum width, minimum height, width step, height step. */
HVXLIB_API HVX_STATUS HVX_GetResolutionLimit(HVX_HANDLE handle, uint32_t limit[6]);
HVXLIB_API HVX_STATUS HVX_GetDeviceName(HVX_HANDLE handle, uint32_t* name);
HVXLIB_API HVX_STATUS HVX_GetDeviceType(HVX_HANDLE handle, uint32_t* type);
HVXLIB_API HVX_STATUS HVX_GetDeviceVersion(HVX_HANDLE handle, uint32_t* version);
HVXLIB_API HVX_STATUS HVX_GetSerialNo(HVX_HANDLE handle, uint64_t* serialNo);
HVXLIB_API HVX_STATUS HVX_GetXferDataSize(HVX_HANDLE handle, uint32_t* size);
HVXLIB_API HVX_STATUS HVX_GetMaxXferDataSize(HVX_HANDLE handle, uint32_t* size);
HVXLIB_API HVX_STATUS HVX_GetQuantization(HVX_HANDLE handle, uint32_t index, uint16_t* value);
HVXLIB_API HVX_STATUS HVX_GetQuantization2(HVX_HANDLE handle, uint16_t table[64]);
HVXLIB_API HVX_STATUS HVX_GetFanState(HVX_HANDLE handle, uint32_t* state);
HVXLIB_API HVX_STATUS HVX_GetSyncInMode(HVX_HANDLE handle, uint32_t* mode, uint32_t* signal);
HVXLIB_API HVX_STATUS HVX_GetSyncOutSignal(HVX_HANDLE handle, uint32_t* signal);
HVXLIB_API HVX_STATUS HVX_GetSyncOutMagnification(HVX_HANDLE handle, uint32_t* magnification);
HVXLIB_API HVX_STATUS HVX_GetLEDMode(HVX_HANDLE handle, uint32_t* mode);
HVXLIB_API HVX_STATUS HVX_GetRingBufferCount(HVX_HANDLE handle, uint32_t* count);
HVXLIB_API HVX_STATUS HVX_GetXferTimeOut(HVX_HANDLE handle, uint32_t* singleMs,
                                         uint32_t* continuousMs);
HVXLIB_API HVX_STATUS HVX_GetMaxFramerate(HVX_HANDLE handle, uint32_t* framerate);
/* Minimum, maximum. */
HVXLIB_API HVX_STATUS HVX_GetFramerateLimit(HVX_HANDLE handle, uint32_t limit[2]);
HVXLIB_API HVX_STATUS HVX_GetFramerateShutter(HVX_HANDLE handle, uint32_t* framerate,
                                              uint32_t* shutter);
HVXLIB_API HVX_STATUS HVX_GetExposeTime(HVX_HANDLE handle, uint32_t* onNs, uint32_t* offNs);
HVXLIB_API HVX_STATUS HVX_GetMinExposeTime(HVX_HANDLE handle, uint32_t* onNs, uint32_t* offNs);
HVXLIB_API HVX_STATUS HVX_GetExposeTime_Clock(HVX_HANDLE handle, uint32_t* on, uint32_t* off);
HVXLIB_API HVX_STATUS HVX_GetMinExposeTime_Clock(HVX_HANDLE handle, uint32_t* on, uint32_t* off);
HVXLIB_API HVX_STATUS HVX_GetSupportedGeneralOutSignal(HVX_HANDLE handle, uint32_t signalType,
                                                       uint8_t* supported);
HVXLIB_API HVX_STATUS HVX_GetSupportedGeneralInSignal(HVX_HANDLE handle, uint32_t signalType,
                                                      uint8_t* supported);
HVXLIB_API HVX_STATUS HVX_IsXferring(HVX_HANDLE handle, int32_t* xferring);

/* Queries that ask the camera (23 while transferring). */
HVXLIB_API HVX_STATUS HVX_GetSyncOutDelay(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetSyncOutWidth(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetSyncOutDelay_Clock(HVX_HANDLE handle, uint32_t* clocks);
HVXLIB_API HVX_STATUS HVX_GetSyncOutWidth_Clock(HVX_HANDLE handle, uint32_t* clocks);
HVXLIB_API HVX_STATUS HVX_GetSyncOutTimes(HVX_HANDLE handle, uint32_t* times);
HVXLIB_API HVX_STATUS HVX_GetSensorTemperature(HVX_HANDLE handle, int32_t* temperature);
HVXLIB_API HVX_STATUS HVX_GetExternalSyncStatus(HVX_HANDLE handle, uint32_t* first,
                                                uint32_t* second);
HVXLIB_API HVX_STATUS HVX_GetPixelDefectPoint(HVX_HANDLE handle, uint32_t index, int32_t* x,
                                              int32_t* y);
HVXLIB_API HVX_STATUS HVX_GetGeneralOutSignal(HVX_HANDLE handle, uint32_t port,
                                              uint32_t* signalType);
HVXLIB_API HVX_STATUS HVX_GetGeneralInSignal(HVX_HANDLE handle, uint32_t port,
                                             uint32_t* signalType);
HVXLIB_API HVX_STATUS HVX_GetSyncInDelay(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetTrigInDelay(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetTrigOutWidth(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetExposeDelay(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetPPOutWidth(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetPPOutDelay(HVX_HANDLE handle, uint32_t* ns);
HVXLIB_API HVX_STATUS HVX_GetKAWaitTime(HVX_HANDLE handle, uint32_t* waitTime);
HVXLIB_API HVX_STATUS HVX_GetHardwareVersion(HVX_HANDLE handle, uint32_t* version);

/* Settings (23 while transferring unless stated). */
HVXLIB_API HVX_STATUS HVX_SetFlashInfo(HVX_HANDLE handle, const void* flashInfo);
HVXLIB_API HVX_STATUS HVX_SetResolution(HVX_HANDLE handle, uint32_t width, uint32_t height);
HVXLIB_API HVX_STATUS HVX_SetQuantization(HVX_HANDLE handle, uint32_t index, uint16_t value);
HVXLIB_API HVX_STATUS HVX_SetQuantization2(HVX_HANDLE handle, const uint16_t table[64]);
HVXLIB_API HVX_STATUS HVX_SetFanState(HVX_HANDLE handle, uint32_t state);
HVXLIB_API HVX_STATUS HVX_SetSyncInMode(HVX_HANDLE handle, uint32_t mode, uint32_t signal);
HVXLIB_API HVX_STATUS HVX_SetSyncOutSignal(HVX_HANDLE handle, uint32_t signal);
HVXLIB_API HVX_STATUS HVX_SetSyncOutDelay(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetSyncOutDelay_Clock(HVX_HANDLE handle, uint32_t clocks);
HVXLIB_API HVX_STATUS HVX_SetSyncOutWidth(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetSyncOutWidth_Clock(HVX_HANDLE handle, uint32_t clocks);
HVXLIB_API HVX_STATUS HVX_SetSyncOutMagnification(HVX_HANDLE handle, uint32_t magnification);
HVXLIB_API HVX_STATUS HVX_SetSyncOutTimes(HVX_HANDLE handle, uint32_t times);
HVXLIB_API HVX_STATUS HVX_SetLEDMode(HVX_HANDLE handle, uint32_t mode);
HVXLIB_API HVX_STATUS HVX_SetFramerateShutter(HVX_HANDLE handle, uint32_t framerate,
                                              uint32_t shutter);
HVXLIB_API HVX_STATUS HVX_SetExposeTime(HVX_HANDLE handle, uint32_t onNs, uint32_t offNs);
HVXLIB_API HVX_STATUS HVX_SetExposeTime_Clock(HVX_HANDLE handle, uint32_t on, uint32_t off);
/* 4 to 65535 frames. */
HVXLIB_API HVX_STATUS HVX_SetRingBufferCount(HVX_HANDLE handle, uint32_t count);
/* 0 selects the automatic time-out. */
HVXLIB_API HVX_STATUS HVX_SetXferTimeOut(HVX_HANDLE handle, uint32_t singleMs,
                                         uint32_t continuousMs);
HVXLIB_API HVX_STATUS HVX_SetPixelDefectPoint(HVX_HANDLE handle, uint32_t index, uint32_t x,
                                              uint32_t y);
HVXLIB_API HVX_STATUS HVX_ResetFlashData(HVX_HANDLE handle, uint32_t first, uint32_t second);
HVXLIB_API HVX_STATUS HVX_SetCamModel(HVX_HANDLE handle, uint32_t model);
HVXLIB_API HVX_STATUS HVX_SetSerialNo(HVX_HANDLE handle, uint64_t serialNo);
/* 1 to 40; allowed while transferring. */
HVXLIB_API HVX_STATUS HVX_SetKATimerInterval(HVX_HANDLE handle, uint32_t interval);
/* Kind 0 address, 1 mask, 2 gateway, 3 and 4 addressing mode. */
HVXLIB_API HVX_STATUS HVX_SetNetworkInfo(HVX_HANDLE handle, uint32_t kind, uint32_t value);
HVXLIB_API HVX_STATUS HVX_SetGeneralInSignal(HVX_HANDLE handle, uint32_t port, uint32_t signalType);
HVXLIB_API HVX_STATUS HVX_SetGeneralOutSignal(HVX_HANDLE handle, uint32_t port,
                                              uint32_t signalType);
HVXLIB_API HVX_STATUS HVX_SetSyncInDelay(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetTrigInDelay(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetTrigOutWidth(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetExposeDelay(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetPPOutWidth(HVX_HANDLE handle, uint32_t ns);
HVXLIB_API HVX_STATUS HVX_SetPPOutDelay(HVX_HANDLE handle, uint32_t ns);
/* Year (last two digits count), month, day, hour, minute, second. */
HVXLIB_API HVX_STATUS HVX_SetEPOCTime(HVX_HANDLE handle, uint32_t year, uint32_t month,
                                      uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second);
HVXLIB_API HVX_STATUS HVX_SetTimeOfDay(HVX_HANDLE handle, uint64_t timeOfDay);
HVXLIB_API HVX_STATUS HVX_SetKAWaitTime(HVX_HANDLE handle, uint32_t waitTime);
HVXLIB_API HVX_STATUS HVX_SetMacAddress(HVX_HANDLE handle, const uint8_t mac[6]);
HVXLIB_API HVX_STATUS HVX_ResetSequenceNo(HVX_HANDLE handle);

/* Transfer. The caller's xferData->data holds HVX_GetMaxXferDataSize bytes;
   21 when no frame has arrived yet. */
HVXLIB_API HVX_STATUS HVX_GetSingleXferData(HVX_HANDLE handle, XferData* xferData);
/* A null callback keeps only the newest frame for HVX_GetSingleXferData. */
HVXLIB_API HVX_STATUS HVX_BeginXferData(HVX_HANDLE handle, HVX_XFER_CALLBACK callback,
                                        void* userData);
HVXLIB_API HVX_STATUS HVX_EndXferData(HVX_HANDLE handle);
/* What the last or running transfer of a network camera delivered and lost
   (images complete, incomplete and missing, packets discarded by reason),
   kept after HVX_EndXferData until the next HVX_BeginXferData. 26 for USB
   cameras and for a network transport that does not count. An addition to
   the 117 original functions. */
HVXLIB_API HVX_STATUS HVX_GetXferStatistics(HVX_HANDLE handle, HVX_STREAM_STATISTICS* statistics);

#ifdef __cplusplus
}
#endif

#endif

#ifndef TORLANB_H
#define TORLANB_H
/* TORLANB: the network transport of the camera SDK. Every function answers 1
   on success and 0 on failure, with the result code in *err (2000 to 2009).
   Addresses are host-order numbers with the first octet most significant. */

#include <stdint.h>

#include "arventa/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TORLANB_BUILDING)
#define TORLANB_API __attribute__((visibility("default")))
#else
#define TORLANB_API
#endif

typedef struct StreamFrame {
    uint8_t* data;
    uint32_t size;
    uint16_t imageNumber;
    uint8_t incomplete;
} StreamFrame;

typedef void (*INT_STREAM_CALLBACK)(const StreamFrame* frame, void* userData);

/* One open parameter: category 0 overrides a setting for this device, category 1
   key 1 gives the minimum send-data buffer size. */
typedef struct INT_OPEN_PARAMETER {
    uint32_t category;
    uint32_t key;
    uint32_t value;
} INT_OPEN_PARAMETER;

TORLANB_API int INT_Init(int* err);
TORLANB_API int INT_Exit(int* err);
TORLANB_API int INT_SetTargetDevice(const uint32_t* addresses, uint32_t count, uint32_t mode,
                                    int* err);
TORLANB_API int INT_DetectDevice(int* count, uint32_t* addresses, int* modelCodes, int* err);
TORLANB_API int INT_Open(uint32_t address, int* handle, int* err);
TORLANB_API int INT_Open2(uint32_t address, int reserved, uint32_t connectMode, int* handle,
                          int* err);
TORLANB_API int INT_OpenWithParameter(uint32_t address, const INT_OPEN_PARAMETER* records,
                                      uint32_t recordCount, int* handle, int* err);
TORLANB_API int INT_Close(int handle, int* err);
TORLANB_API int INT_Write(int handle, const void* data, uint32_t length, int* err);
TORLANB_API int INT_Read(int handle, void* buffer, uint32_t length, int* err);
TORLANB_API int INT_Write2(int handle, const void* data, uint32_t length, void* dataBuffer,
                           void* replyBuffer, int* err);
TORLANB_API int INT_Read2(int handle, uint32_t length, int* err);
TORLANB_API int INT_Clear(int handle, int* err);
TORLANB_API int INT_GetRecvTimeOut2(int handle, int* milliseconds, int* err);
TORLANB_API int INT_SetRecvTimeOut2(int handle, int milliseconds, int* err);
TORLANB_API int INT_GetUploadPacketWait(int handle, int* milliseconds, int* err);
TORLANB_API int INT_SetUploadPacketWait(int handle, int milliseconds, int* err);
TORLANB_API int INT_GetTimeOutInfo(uint32_t address, int* timeoutCount, int* tryCount, int* err);
TORLANB_API int INT_PingDevice(uint32_t address, int timeoutMs, int* err);
TORLANB_API int INT_GetPacketSize(uint32_t address, int* packetSize, int* err);
TORLANB_API int INT_DisableLETimer(int handle, int* err);
TORLANB_API int INT_EnableLETimer(int handle, int* err);
TORLANB_API int INT_GetDeviceType(int handle, int* type, int* err);
TORLANB_API int INT_GetSettingFileParam(const char* section, const char* key, int* value, int* err);
TORLANB_API int INT_SetSettingFileParam(const char* section, const char* key, int value, int* err);
TORLANB_API int INT_FlushLog(int* err);
TORLANB_API int INT_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO* records, int* err);
TORLANB_API int INT_DiscoveryDevices(uint32_t adapterAddress, int* count, HVX_NETWORK_INFO* records,
                                     int* err);
TORLANB_API int INT_ForceSetNetworkSetting(uint32_t adapterAddress, const HVX_NETWORK_INFO* setting,
                                           int temporary, HVX_NETWORK_INFO* result, int* err);
TORLANB_API int INT_ReadyReplyDiscovery(int* err);
TORLANB_API int INT_GetLeftSendDataSize(int handle, int* size, int* err);
TORLANB_API int INT_SetupStreaming(int handle, uint32_t frameSize, INT_STREAM_CALLBACK callback,
                                   void* userData, int* err);
TORLANB_API int INT_SetRingBufferCount(int handle, uint32_t count, int* err);
TORLANB_API int INT_GetRingBufferCount(int handle, int* count, int* err);
TORLANB_API int INT_ClearStreaming(int handle, int* err);
/* What the device's stream delivered and lost: the counts of the stream set
   up now, or of the last one until the next INT_SetupStreaming (all 0 before
   the first). Added beside the 38 original functions; callers that bind by
   name should treat it as optional. */
TORLANB_API int INT_GetStreamStatistics(int handle, HVX_STREAM_STATISTICS* statistics, int* err);
TORLANB_API int INT_StartKATimer(int handle, int* err);
TORLANB_API int INT_StopKATimer(int handle, int* err);
TORLANB_API int INT_SetKATimerInterval(int handle, uint32_t seconds, int* err);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Declares the C interface of the KOVAX transport. It gives the status codes, an opaque device
 * handle, and functions that initialise, detect and open devices, exchange command packets, read
 * data, and run a continuous transfer that delivers frames through a callback. The extern "C"
 * block keeps the names unmangled for C callers.
 */
#ifndef KOVAX_H
#define KOVAX_H
/* KOVAX: the USB transport of the camera SDK. Every function answers an
   unsigned status, 0 = success (table in the KOVAX documentation). */

#include <stdint.h>

#include "arventa/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KOVAX_BUILDING)
/* Only when the library itself is built do these functions get default visibility, so they stay
   exported even if the rest of the library is built with hidden symbols; callers see an empty
   macro. */
#define KOVAX_API __attribute__((visibility("default")))
#else
#define KOVAX_API
#endif

/* Status codes answered by the functions below. The numbering has gaps, and only 0 means success. */
#define KOVAX_SUCCEEDED 0u
#define KOVAX_ERROR_NOT_INITIALIZED 1u
#define KOVAX_ERROR_ALREADY_INITIALIZED 2u
#define KOVAX_ERROR_NULL_HANDLE 4u
#define KOVAX_ERROR_ARGUMENT 5u
#define KOVAX_ERROR_DEVICE 9u
#define KOVAX_ERROR_NOT_OPEN 10u
#define KOVAX_ERROR_TRANSFER 11u
#define KOVAX_ERROR_SHORT_TRANSFER 17u
#define KOVAX_ERROR_FRAME_MARKER 19u
#define KOVAX_ERROR_BEGIN_READ 20u
#define KOVAX_ERROR_FINISH_READ 22u
#define KOVAX_ERROR_RING_COUNT 24u

/* Opaque to callers: IOpen fills it, and the per-device functions take it back. */
typedef void* KOVAX_HANDLE;

/* Called on the dispatcher thread for every delivered frame; data is valid
   only during the call. */
typedef void (*KOVAX_XFER_CALLBACK)(uint8_t* data, uint32_t length, uint32_t position, uint8_t flag,
                                    void* userData);

/* loggerHolder: address of the caller's arventa::log::LoggerHolder. */
KOVAX_API uint32_t IInitialize(void* loggerHolder);
KOVAX_API uint32_t IExit(void);
KOVAX_API uint32_t ISetLogger(void* loggerHolder);
KOVAX_API uint32_t IDetectDevice(HVX_DEVICE_LIST* list);
KOVAX_API uint32_t IOpen(uint32_t deviceNumber, KOVAX_HANDLE* handle, uint32_t outXferSize,
                         uint32_t inXferSize, uint32_t bufferSize, uint32_t ringCount);
KOVAX_API uint32_t IClose(KOVAX_HANDLE handle);
/* Answers 1 when the device behind handle is open, else 0. */
KOVAX_API uint32_t IIsOpen(KOVAX_HANDLE handle);
KOVAX_API uint32_t IReadCommand(KOVAX_HANDLE handle, void* packet, uint32_t size);
KOVAX_API uint32_t IWriteCommand(KOVAX_HANDLE handle, const void* packet, uint32_t size);
KOVAX_API uint32_t IReadData(KOVAX_HANDLE handle, void* buffer, uint32_t size);
KOVAX_API uint32_t IGetRingBufferCount(KOVAX_HANDLE handle, uint32_t* count);
KOVAX_API uint32_t ISetRingBufferCount(KOVAX_HANDLE handle, uint32_t count, uint32_t bufferSize);
KOVAX_API uint32_t IGetSingleXferTimeOut(KOVAX_HANDLE handle, uint32_t* milliseconds);
KOVAX_API uint32_t ISetSingleXferTimeOut(KOVAX_HANDLE handle, uint32_t milliseconds);
KOVAX_API uint32_t IGetContinuousXferTimeOut(KOVAX_HANDLE handle, uint32_t* milliseconds);
KOVAX_API uint32_t ISetContinuousXferTimeOut(KOVAX_HANDLE handle, uint32_t milliseconds);
KOVAX_API uint32_t IBeginXferData(KOVAX_HANDLE handle, uint32_t expectedSize,
                                  KOVAX_XFER_CALLBACK callback, void* userData);
KOVAX_API uint32_t IEndXferData(KOVAX_HANDLE handle);
KOVAX_API uint32_t IIsXferring(KOVAX_HANDLE handle, int* xferring);
KOVAX_API uint32_t IGetNewestXferData(KOVAX_HANDLE handle, void* destination);

#ifdef __cplusplus
}
#endif

#endif

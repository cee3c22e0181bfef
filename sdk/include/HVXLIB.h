#ifndef HVXLIB_H
#define HVXLIB_H
/* HVXLIB: the camera SDK. Every export answers an unsigned status, 0 = success. */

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
#define HVX_ERROR_NO_EXTERNAL_SYNC 37u

/* Loads the USB transport and the decode utility and opens the log. Answers 2
   when already initialised; 13 when a library is missing or incomplete. */
HVXLIB_API HVX_STATUS HVX_Initialize(void);

/* Sends the log to standard output instead of the log file from now on. */
HVXLIB_API HVX_STATUS HVX_SetConsoleLog(int enable);

#ifdef __cplusplus
}
#endif

#endif

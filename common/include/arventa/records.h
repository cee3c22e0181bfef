#ifndef ARVENTA_RECORDS_H
#define ARVENTA_RECORDS_H
/* C records that cross library boundaries: the device list filled by detection
   and the network-information record of adapters and cameras. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HVX_MAX_DEVICE 16

/* 196 bytes: a count and three side-by-side arrays. */
typedef struct HVX_DEVICE_LIST {
    uint32_t count;
    uint32_t deviceNumber[HVX_MAX_DEVICE];
    uint32_t deviceType[HVX_MAX_DEVICE]; /* 0 USB camera, 1 network camera */
    uint32_t ipAddress[HVX_MAX_DEVICE];  /* host order, first octet most significant */
} HVX_DEVICE_LIST;

/* 24 bytes, numbers in host order; addresses with the first octet most significant. */
typedef struct HVX_NETWORK_INFO {
    uint32_t ipAddress;
    uint32_t subnetMask;
    uint32_t defaultGateway;
    uint8_t macAddress[6]; /* wire order */
    uint8_t reserved[2];
    uint32_t modelCode;
} HVX_NETWORK_INFO;

#ifdef __cplusplus
}
static_assert(sizeof(HVX_DEVICE_LIST) == 196, "device list record is 196 bytes");
static_assert(sizeof(HVX_NETWORK_INFO) == 24, "network information record is 24 bytes");
#endif

#endif

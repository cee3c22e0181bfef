#ifndef ARVENTA_RECORDS_H
#define ARVENTA_RECORDS_H
/* C records that cross library boundaries: the device list filled by detection,
   the network-information record of adapters and cameras, and what a network
   stream delivered and lost. */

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

/* What one network stream delivered and lost: counted by TORLANB from the
   stream's set-up on, and kept after it is cleared until the next set-up. */
typedef struct HVX_STREAM_STATISTICS {
    uint64_t imagesComplete;       /* handed over with every byte */
    uint64_t imagesIncomplete;     /* handed over zero-filled, flagged incomplete */
    uint64_t imagesMissing;        /* image numbers skipped between handed-over images */
    uint64_t packetsLate;          /* for an image already handed over or given up */
    uint64_t packetsDuplicate;     /* a part of the current image that had arrived already */
    uint64_t packetsOutOfWindow;   /* image number far from the expected one */
    uint64_t packetsInvalid;       /* data size, frame number or offset impossible */
    uint64_t packetsRingFull;      /* no free frame buffer */
    uint64_t packetsWithoutStream; /* arrived after the clear, while no stream was set up */
} HVX_STREAM_STATISTICS;

#ifdef __cplusplus
}
static_assert(sizeof(HVX_DEVICE_LIST) == 196, "device list record is 196 bytes");
static_assert(sizeof(HVX_NETWORK_INFO) == 24, "network information record is 24 bytes");
static_assert(sizeof(HVX_STREAM_STATISTICS) == 72, "stream statistics record is 72 bytes");
#endif

#endif

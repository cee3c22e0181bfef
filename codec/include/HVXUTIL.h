/* HVXUTIL: decodes camera frames into pixels and reads frame headers.
 *
 * The frame formats are defined once in codec/frame_format.h. This header is
 * the library's C interface: 16 functions,
 * each returning 0 on success or one of the HVXUTIL_E_* codes below.
 * HVXLIB binds them by name and forwards its HVX_ exports unchanged.
 *
 * Frame kinds (told by the frame's first bytes):
 *   - network camera: byte 1 is 0xA7 (monochrome) or 0xA8 (colour); width
 *     800; the header's height (bytes 6-7) implies the size 16 + height x 200;
 *   - USB camera: bytes 0-1 are 0xFF 0xFF; width 1246; the lead block's
 *     height implies the size height x 320 (+ HVXLIB's 4 trailer bytes, never
 *     read).
 * No function reads a frame past the size its header implies, nor more than
 * its first 16 bytes before the header has been checked. The caller must
 * pass a buffer of at least that size.
 *
 * Regions: x, y, width, height in pixels of the picture (any x and y; HVXLIB
 * passes multiples of 8). dst receives `height` rows, `linePitch` pixels
 * apart (1 byte a pixel for grey, 3 for colour), starting at dst; nothing
 * outside those rows' first `width` pixels is written.
 *
 * Thread safety: every function may be called from any thread at any time.
 * The gains SetWhiteBalanceGain sets are process-wide; a caller whose
 * decodes need gains of their own (a replayed file beside a live camera)
 * passes them to DecodeDataWithGains instead.
 */
#ifndef HVXUTIL_H
#define HVXUTIL_H

#include <stdbool.h>
#include <stdint.h>

#if defined(HVXUTIL_BUILDING)
#define HVXUTIL_API __attribute__((visibility("default")))
#else
#define HVXUTIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
    HVXUTIL_OK = 0,
    HVXUTIL_E_NULL = 1,             /* a required pointer is null */
    HVXUTIL_E_UNKNOWN_MODEL = 2,    /* neither 0xFF 0xFF nor byte 1 0xA7/0xA8 */
    HVXUTIL_E_BAD_HEADER = 3,       /* known model but an invalid header (version, height) */
    HVXUTIL_E_REGION = 4,           /* empty region, or one reaching past the picture */
    HVXUTIL_E_PITCH = 5,            /* line pitch smaller than the region width */
    HVXUTIL_E_THREAD_COUNT = 6,     /* thread count outside 1..32 */
    HVXUTIL_E_ARGUMENT = 7,         /* other bad argument (gains, sizes, mode) */
    HVXUTIL_E_WRONG_KIND = 8,       /* the function does not apply to this frame kind */
    HVXUTIL_E_NO_TIME_CODE = 9,     /* the frame carries no valid time stamp */
    HVXUTIL_E_NO_MEMORY = 10,       /* a working buffer could not be allocated */
    HVXUTIL_E_GPU_UNAVAILABLE = 20, /* no GPU decoding on this machine */
    HVXUTIL_E_GPU_NOT_SETUP = 21    /* GPU decoding was not set up */
};

#define HVXUTIL_MAX_THREADS 32

/* The 24-byte header record of ExtractWn2XferHeader (host byte order). The
 * viewer reads bytes 4, 5, 7 and 8. */
typedef struct HVXUTIL_XferHeader {
    uint8_t model;          /* 0: frame byte 1 (0xA7, 0xA8) or 0xFF for a USB frame */
    uint8_t colour;         /* 1: 1 colour mosaic, 0 monochrome */
    uint16_t sequence;      /* 2: sequence number */
    uint8_t damaged;        /* 4: 1 when the frame is damaged (frame byte 4 non-zero) */
    uint8_t noExternalSync; /* 5: 1 when external sync was expected but absent */
    uint8_t hasTimeCode;    /* 6: 1 when seconds/nanoseconds hold a time stamp */
    uint8_t ptp;            /* 7: 1 when the camera is PTP synchronised */
    uint8_t trigger;        /* 8: 1 when a trigger input was seen */
    uint8_t version;        /* 9: format version of the frame */
    uint16_t width;         /* 10: picture width */
    uint16_t height;        /* 12: picture height */
    uint16_t reserved;      /* 14: 0 */
    uint32_t seconds;       /* 16: time stamp, seconds since 1970-01-01 UTC */
    uint32_t nanoseconds;   /* 20: time stamp, nanoseconds */
} HVXUTIL_XferHeader;

/* The 8-byte size pair of SetupGPUDecode. */
typedef struct HVXUTIL_Size {
    uint32_t width;
    uint32_t height;
} HVXUTIL_Size;

/* USB frame: the sequence number, the little-endian u16 at offset
 * height x 320 - 14. width must be 1246 and height a multiple of 8 in
 * 8..1024 (HVXUTIL_E_ARGUMENT); the frame must begin 0xFF 0xFF
 * (HVXUTIL_E_WRONG_KIND) and its lead block must state the same height
 * (HVXUTIL_E_BAD_HEADER). Reads only the frame's first 16 bytes and the
 * 2 bytes at height x 320 - 14. */
HVXUTIL_API int ExtractSequenceNo(const uint8_t* frame, uint32_t width, uint32_t height,
                                  uint16_t* sequenceNo);

/* The frame's sequence number (network: header bytes 2-3; USB: as above,
 * with the lead block's height). Wraps from 65535 to 0. */
HVXUTIL_API int ExtractSequenceNo_WN2(const uint8_t* frame, uint16_t* sequenceNo);

/* Decodes the region into dst: 8-bit grey for a monochrome frame, 24-bit
 * colour (B, G, R bytes) for a colour frame, demosaiced and multiplied by the
 * white-balance gains. quant: the 64-entry quantization table the frame was
 * coded with, natural row-major order (entry 0 unused, 0 counts as 1, values
 * above 1024 as 1024). The region must lie within width x height of the
 * picture (800 or 1246 x the header's height). */
HVXUTIL_API int DecodeData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                           uint32_t linePitch, const uint8_t* frame, const uint16_t quant[64]);

/* DecodeData with the given white-balance gains instead of the process-wide
 * ones, which it neither reads nor changes: decodes with different gains may
 * run at the same time. Each gain must be finite and within 0..16
 * (HVXUTIL_E_ARGUMENT). Output identical to SetWhiteBalanceGain with the same
 * gains followed by DecodeData. */
HVXUTIL_API int DecodeDataWithGains(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                    uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                    const uint16_t quant[64], double red, double green,
                                    double blue);

/* DecodeData split over threadCount (1..32) threads of a persistent pool,
 * the caller's thread being one of them. Output identical to DecodeData. */
HVXUTIL_API int DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                      const uint16_t quant[64], uint32_t threadCount);

/* The block picture without demosaic or white balance: the decoded blocks as
 * 8-bit grey (for a colour frame, the raw sensor mosaic). The region may
 * reach the padding columns of the last block column (width 800 or 1248). */
HVXUTIL_API int DecodeDCTData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              uint32_t linePitch, const uint8_t* frame, const uint16_t quant[64]);

/* The 1/8-scale picture of the DC terms, one 8-bit grey pixel per block (the
 * block's mean; for a colour frame the mean of its mosaic), rows of `width`
 * pixels. Region in blocks: x + width up to 100 (network) or 160 (USB),
 * y + height up to height / 8. USB columns 156..159 hold no picture and are
 * written as 0. Needs no table: the DC step is fixed. */
HVXUTIL_API int DecodeDCData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const uint8_t* frame);

/* GPU decoding. This build has none: GetAvailableGPUProcess answers
 * HVXUTIL_E_GPU_UNAVAILABLE, SetupGPUDecode fails with it, TeardownGPUDecode
 * and DecodeGPU answer HVXUTIL_E_GPU_NOT_SETUP, IsSetupGPUDecode reports
 * false. Every failing GPU call records its code as the last GPU error. */
HVXUTIL_API int GetAvailableGPUProcess(void);
HVXUTIL_API int SetupGPUDecode(HVXUTIL_Size size);
HVXUTIL_API int TeardownGPUDecode(void);
HVXUTIL_API int DecodeGPU(uint8_t mode, const uint8_t* frame, uint8_t* dst, uint32_t linePitch);
/* The code of the last failing GPU call (0 when none failed). */
HVXUTIL_API int GetGPULastError(uint32_t* error);
HVXUTIL_API int IsSetupGPUDecode(bool* isSetup);

/* Network frame: its time stamp as seconds since 1970-01-01 UTC, with the
 * nanoseconds as fraction. HVXUTIL_E_NO_TIME_CODE when the camera had no time
 * (0 s and 0 ns) or the nanoseconds are out of range; USB frames carry no time
 * stamp (HVXUTIL_E_WRONG_KIND). */
HVXUTIL_API int GetTimeCode2EPOC(const uint8_t* frame, double* seconds);

/* The frame's header as the 24-byte record above (both kinds; a USB frame
 * has no damaged mark, sync, PTP or trigger flags and no time stamp). */
HVXUTIL_API int ExtractWn2XferHeader(const uint8_t* frame, HVXUTIL_XferHeader* header);

/* Process-wide white-balance gains for every later colour decode. Each gain
 * must be finite and within 0..16 (HVXUTIL_E_ARGUMENT, gains unchanged).
 * Initially 1, 1, 1. */
HVXUTIL_API int SetWhiteBalanceGain(double red, double green, double blue);

#ifdef __cplusplus
}
#endif

#endif /* HVXUTIL_H */

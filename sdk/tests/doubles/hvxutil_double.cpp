// A stand-in for the decode utility: every entry point answers success
// without touching its arguments; only their presence matters to the loader.

#define HVXUTIL_BUILDING
#include "HVXUTIL.h"

extern "C" {

HVXUTIL_API int ExtractSequenceNo(const uint8_t*, uint32_t, uint32_t, uint16_t*) {
    return 0;
}
HVXUTIL_API int ExtractSequenceNo_WN2(const uint8_t*, uint16_t*) {
    return 0;
}
HVXUTIL_API int DecodeData(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           const uint8_t*, const uint16_t*) {
    return 0;
}
HVXUTIL_API int DecodeDataWithGains(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                    const uint8_t*, const uint16_t*, double, double, double) {
    return 0;
}
HVXUTIL_API int DecodeDataMultiThread(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      const uint8_t*, const uint16_t*, uint32_t) {
    return 0;
}
HVXUTIL_API int DecodeDCTData(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              const uint8_t*, const uint16_t*) {
    return 0;
}
#ifndef OMIT_DECODE_DC
// Built only when OMIT_DECODE_DC is undefined, so one variant lacks this entry point when the
// loader looks for it.
HVXUTIL_API int DecodeDCData(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) {
    return 0;
}
#endif
HVXUTIL_API int GetAvailableGPUProcess(void) {
    return 0;
}
HVXUTIL_API int SetupGPUDecode(HVXUTIL_Size) {
    return 0;
}
HVXUTIL_API int TeardownGPUDecode(void) {
    return 0;
}
HVXUTIL_API int DecodeGPU(uint8_t, const uint8_t*, uint8_t*, uint32_t) {
    return 0;
}
// Writes 0 through its pointer, so unlike most entries here it needs a valid address.
HVXUTIL_API int GetGPULastError(uint32_t* error) {
    *error = 0;
    return 0;
}
// Reports that no GPU decode is set up, again by writing through its pointer.
HVXUTIL_API int IsSetupGPUDecode(bool* isSetup) {
    *isSetup = false;
    return 0;
}
HVXUTIL_API int GetTimeCode2EPOC(const uint8_t*, double*) {
    return 0;
}
HVXUTIL_API int ExtractWn2XferHeader(const uint8_t*, HVXUTIL_XferHeader*) {
    return 0;
}
HVXUTIL_API int SetWhiteBalanceGain(double, double, double) {
    return 0;
}
}

// A stand-in for the decode utility: only the presence of its entry points
// matters to the loader.

#define HVXUTIL_DOUBLE_API extern "C" __attribute__((visibility("default")))

HVXUTIL_DOUBLE_API int ExtractSequenceNo() { return 0; }
HVXUTIL_DOUBLE_API int ExtractSequenceNo_WN2() { return 0; }
HVXUTIL_DOUBLE_API int DecodeData() { return 0; }
HVXUTIL_DOUBLE_API int DecodeDataMultiThread() { return 0; }
HVXUTIL_DOUBLE_API int DecodeDCTData() { return 0; }
#ifndef OMIT_DECODE_DC
HVXUTIL_DOUBLE_API int DecodeDCData() { return 0; }
#endif
HVXUTIL_DOUBLE_API int GetAvailableGPUProcess() { return 0; }
HVXUTIL_DOUBLE_API int SetupGPUDecode() { return 0; }
HVXUTIL_DOUBLE_API int TeardownGPUDecode() { return 0; }
HVXUTIL_DOUBLE_API int DecodeGPU() { return 0; }
HVXUTIL_DOUBLE_API int GetGPULastError() { return 0; }
HVXUTIL_DOUBLE_API int IsSetupGPUDecode() { return 0; }
HVXUTIL_DOUBLE_API int GetTimeCode2EPOC() { return 0; }
HVXUTIL_DOUBLE_API int ExtractWn2XferHeader() { return 0; }
HVXUTIL_DOUBLE_API int SetWhiteBalanceGain() { return 0; }

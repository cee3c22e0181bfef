// A stand-in for the network transport: scripted failures of the command
// exchange, a fixed detection answer, and variants with entry points left out.

#include <cstdlib>
#include <cstring>

#include "TORLANB.h"

namespace {

// The whole double's state, reset by TorlanDouble_Script. The failure counters count down by one
// on each failing call of their entry point.
struct Script {
    int write2Failures = 0;
    int read2Failures = 0;
    int clearFailures = 0;
    int errorCode = 0;
    int write2Calls = 0;
    int clearCalls = 0;
    int recvTimeOut = 0;       // as last set; 0 is the transport's own value
    int readTimeOuts[8] = {};  // the time-out in force at each INT_Read2
    int readCount = 0;
    // The 12 bytes copied into the reply buffer by each successful 12-byte INT_Read2.
    unsigned char reply[12] = {};
    // Set by each successful INT_Write2 and filled by a later 12-byte INT_Read2.
    unsigned char* replyDestination = nullptr;
};
Script script;

// Writes the scripted error code and returns 0, the failure value. Every entry here returns 1 on
// success.
int fail(int* err) {
    *err = script.errorCode;
    return 0;
}

}  // namespace

// Gives the test controls C linkage and default visibility, so they can be looked up by name in
// the built library.
#define DOUBLE_API extern "C" __attribute__((visibility("default")))

// Test control: how many of the next calls fail, and with which code.
DOUBLE_API void TorlanDouble_Script(int write2Failures, int read2Failures, int clearFailures,
                                    int errorCode, const unsigned char* reply) {
    // Resets everything, including call counts, the recorded time-outs and the read count, before
    // applying the new values. reply must point to at least 12 bytes.
    script = Script{};
    script.write2Failures = write2Failures;
    script.read2Failures = read2Failures;
    script.clearFailures = clearFailures;
    script.errorCode = errorCode;
    std::memcpy(script.reply, reply, sizeof script.reply);
}
DOUBLE_API int TorlanDouble_Write2Calls() {
    return script.write2Calls;
}
DOUBLE_API int TorlanDouble_ClearCalls() {
    return script.clearCalls;
}
// The receive time-out each INT_Read2 since the script ran was given (at most
// `max`), and how many there were.
DOUBLE_API int TorlanDouble_ReadTimeOuts(int* out, int max) {
    // Copies at most the smallest of readCount, max and 8 entries but returns the full count. For
    // example, 10 reads with max 8 copy 8 entries and return 10.
    for (int i = 0; i < script.readCount && i < max && i < 8; ++i) {
        out[i] = script.readTimeOuts[i];
    }
    return script.readCount;
}
DOUBLE_API int TorlanDouble_RecvTimeOut() {
    return script.recvTimeOut;
}

extern "C" {

#ifndef OMIT_INIT
// Setting HVX_DOUBLE_INT_INIT_FAIL makes initialisation fail with that number as its error code;
// otherwise it succeeds.
TORLANB_API int INT_Init(int* err) {
    if (const char* code = std::getenv("HVX_DOUBLE_INT_INIT_FAIL")) {
        *err = std::atoi(code);
        return 0;
    }
    return 1;
}
#endif
TORLANB_API int INT_Exit(int*) {
    return 1;
}
// Always reports the same two addresses with model code 1, so the caller must provide room for two
// entries.
TORLANB_API int INT_DetectDevice(int* count, uint32_t* addresses, int* modelCodes, int*) {
    *count = 2;
    addresses[0] = 0x0A000002;
    addresses[1] = 0x0A000003;
    modelCodes[0] = modelCodes[1] = 1;
    return 1;
}
TORLANB_API int INT_SetTargetDevice(const uint32_t*, uint32_t, uint32_t, int*) {
    return 1;
}
TORLANB_API int INT_Open(uint32_t, int*, int*) {
    return 1;
}
TORLANB_API int INT_Close(int, int*) {
    return 1;
}
TORLANB_API int INT_Write(int, const void*, uint32_t, int*) {
    return 1;
}
TORLANB_API int INT_Read(int, void*, uint32_t, int*) {
    return 1;
}
// Counts every call, failed ones included. A scripted failure uses up one count, and only a
// success records where the reply goes.
TORLANB_API int INT_Write2(int, const void*, uint32_t, void*, void* replyBuffer, int* err) {
    ++script.write2Calls;
    if (script.write2Failures > 0) {
        --script.write2Failures;
        return fail(err);
    }
    script.replyDestination = static_cast<unsigned char*>(replyBuffer);
    return 1;
}
// Records the time-out in force before checking for failure, so failed reads are logged too, but
// only the first 8 reads. With read2Failures of 1, the first read fails and the second copies the
// reply.
TORLANB_API int INT_Read2(int, uint32_t length, int* err) {
    if (script.readCount < 8) {
        script.readTimeOuts[script.readCount] = script.recvTimeOut;
    }
    ++script.readCount;
    if (script.read2Failures > 0) {
        --script.read2Failures;
        return fail(err);
    }
    // Only reads of exactly 12 bytes copy the scripted reply; reads of other lengths succeed and
    // copy nothing.
    if (length == 12) {
        std::memcpy(script.replyDestination, script.reply, 12);
    }
    return 1;
}
#ifndef OMIT_CLEAR
// Counted and failed the same way as INT_Write2, but with its own counter.
TORLANB_API int INT_Clear(int, int* err) {
    ++script.clearCalls;
    if (script.clearFailures > 0) {
        --script.clearFailures;
        return fail(err);
    }
    return 1;
}
#endif
TORLANB_API int INT_GetRecvTimeOut2(int, int*, int*) {
    return 1;
}
// Values below -1 are refused with error 2005 and leave the recorded time-out unchanged; -1 itself
// is accepted.
TORLANB_API int INT_SetRecvTimeOut2(int, int ms, int* err) {
    if (ms < -1) {
        *err = 2005;
        return 0;
    }
    script.recvTimeOut = ms;
    return 1;
}
TORLANB_API int INT_Open2(uint32_t, int, uint32_t, int*, int*) {
    return 1;
}
TORLANB_API int INT_PingDevice(uint32_t, int, int*) {
    return 1;
}
#ifndef OMIT_PACKET_SIZE
TORLANB_API int INT_GetPacketSize(uint32_t, int*, int*) {
    return 1;
}
#endif
TORLANB_API int INT_GetTimeOutInfo(uint32_t, int*, int*, int*) {
    return 1;
}
TORLANB_API int INT_SetupStreaming(int, uint32_t, INT_STREAM_CALLBACK, void*, int*) {
    return 1;
}
TORLANB_API int INT_SetRingBufferCount(int, uint32_t, int*) {
    return 1;
}
TORLANB_API int INT_GetRingBufferCount(int, int*, int*) {
    return 1;
}
TORLANB_API int INT_OpenWithParameter(uint32_t, const INT_OPEN_PARAMETER*, uint32_t, int*, int*) {
    return 1;
}
// Always fails with error 2004 and a count of zero.
TORLANB_API int INT_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO*, int* err) {
    *err = 2004;
    *count = 0;
    return 0;
}
// Succeeds with no devices found and leaves the output array untouched.
TORLANB_API int INT_DiscoveryDevices(uint32_t, int* count, HVX_NETWORK_INFO*, int*) {
    *count = 0;
    return 1;
}
TORLANB_API int INT_ForceSetNetworkSetting(uint32_t, const HVX_NETWORK_INFO*, int,
                                           HVX_NETWORK_INFO*, int*) {
    return 1;
}
TORLANB_API int INT_ClearStreaming(int, int*) {
    return 1;
}
TORLANB_API int INT_GetStreamStatistics(int, HVX_STREAM_STATISTICS*, int*) {
    return 1;
}
TORLANB_API int INT_StartKATimer(int, int*) {
    return 1;
}
TORLANB_API int INT_StopKATimer(int, int*) {
    return 1;
}
TORLANB_API int INT_SetKATimerInterval(int, uint32_t, int*) {
    return 1;
}
TORLANB_API int INT_SetUploadPacketWait(int, int, int*) {
    return 1;
}
TORLANB_API int INT_GetUploadPacketWait(int, int*, int*) {
    return 1;
}
}

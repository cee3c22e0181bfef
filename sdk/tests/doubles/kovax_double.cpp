// A stand-in for the USB transport: every entry point answers success, except
// those a variant omits or the environment tells to fail. It writes one line
// through the logger holder it is given, which shows that both sides agree on
// the holder's layout.

#include <cstdio>
#include <cstdlib>

#include "KOVAX.h"
#include "arventa/log/logger_holder.h"

namespace {

uint32_t statusFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : 0;
}

}  // namespace

extern "C" {

KOVAX_API uint32_t IInitialize(void* loggerHolder) {
    arventa::log::write(static_cast<arventa::log::LoggerHolder*>(loggerHolder), spdlog::level::warn,
                        "KOVAX double initialised with the shared holder");
    return statusFromEnvironment("HVX_DOUBLE_IINITIALIZE");
}
KOVAX_API uint32_t IExit(void) {
    std::printf("IExit called\n");
    return 0;
}
KOVAX_API uint32_t ISetLogger(void*) {
    return statusFromEnvironment("HVX_DOUBLE_ISETLOGGER");
}
KOVAX_API uint32_t IDetectDevice(HVX_DEVICE_LIST*) {
    return 0;
}
KOVAX_API uint32_t IOpen(uint32_t, KOVAX_HANDLE*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IClose(KOVAX_HANDLE) {
    return 0;
}
KOVAX_API uint32_t IIsOpen(KOVAX_HANDLE) {
    return 0;
}
KOVAX_API uint32_t IReadCommand(KOVAX_HANDLE, void*, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IWriteCommand(KOVAX_HANDLE, const void*, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IReadData(KOVAX_HANDLE, void*, uint32_t) {
    return 0;
}
#ifndef OMIT_RING_AND_END
KOVAX_API uint32_t IGetRingBufferCount(KOVAX_HANDLE, uint32_t*) {
    return 0;
}
#endif
KOVAX_API uint32_t ISetRingBufferCount(KOVAX_HANDLE, uint32_t, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IGetSingleXferTimeOut(KOVAX_HANDLE, uint32_t*) {
    return 0;
}
KOVAX_API uint32_t ISetSingleXferTimeOut(KOVAX_HANDLE, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IGetContinuousXferTimeOut(KOVAX_HANDLE, uint32_t*) {
    return 0;
}
KOVAX_API uint32_t ISetContinuousXferTimeOut(KOVAX_HANDLE, uint32_t) {
    return 0;
}
KOVAX_API uint32_t IBeginXferData(KOVAX_HANDLE, uint32_t, KOVAX_XFER_CALLBACK, void*) {
    return 0;
}
#ifndef OMIT_RING_AND_END
KOVAX_API uint32_t IEndXferData(KOVAX_HANDLE) {
    return 0;
}
#endif
KOVAX_API uint32_t IIsXferring(KOVAX_HANDLE, int*) {
    return 0;
}
KOVAX_API uint32_t IGetNewestXferData(KOVAX_HANDLE, void*) {
    return 0;
}
}

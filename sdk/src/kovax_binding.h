#pragma once
// HVXLIB's binding of the USB transport, loaded by name at run time.

#include <string>

#include "KOVAX.h"
#include "arventa/log/logger_holder.h"
#include "platform/module.h"

namespace hvx {

// The bound names in binding order, each with the name its "Missing" line
// shows (four of them differ, and log readers know them by those texts).
#define HVX_KOVAX_FUNCTIONS(X)                                \
    X(IInitialize, "IInitialize")                             \
    X(IExit, "IExit")                                         \
    X(ISetLogger, "ISetLogger")                               \
    X(IDetectDevice, "IDetectDevice")                         \
    X(IOpen, "IOpen")                                         \
    X(IClose, "IClose")                                       \
    X(IIsOpen, "IIsOpen")                                     \
    X(IReadCommand, "IReadCommand")                           \
    X(IWriteCommand, "IWriteCommand")                         \
    X(IReadData, "IReadData")                                 \
    X(IGetRingBufferCount, "IGetRingBufferCount")             \
    X(ISetRingBufferCount, "ISetRingBufferCount")             \
    X(IGetSingleXferTimeOut, "IGetSingleXferTimeOut")         \
    X(ISetSingleXferTimeOut, "ISetSingleXferTimeOut")         \
    X(IGetContinuousXferTimeOut, "IGetContinuousXferTimeOut") \
    X(ISetContinuousXferTimeOut, "ISetContinuousXferTimeOut") \
    X(IBeginXferData, "IBeginTransferData")                   \
    X(IEndXferData, "IEndTransferData")                       \
    X(IIsXferring, "IIsTransferring")                         \
    X(IGetNewestXferData, "IGetNewestTransferData")

struct KovaxFunctions {
#define HVX_KOVAX_ENTRY(name, missingText) decltype(&::name) name = nullptr;
    HVX_KOVAX_FUNCTIONS(HVX_KOVAX_ENTRY)
#undef HVX_KOVAX_ENTRY
};

class KovaxBinding {
  public:
    static constexpr const char* kFileName = "libKOVAX.so";

    // The process-wide binding, unloaded at exit.
    static KovaxBinding& instance();

    // Binds fileOrPath at the first ensureLoaded(); log lines name it kFileName.
    KovaxBinding(const std::string& fileOrPath, arventa::log::LoggerHolder& log);
    ~KovaxBinding();
    KovaxBinding(const KovaxBinding&) = delete;
    KovaxBinding& operator=(const KovaxBinding&) = delete;

    // True when the library loaded and every entry point was found.
    bool loaded() const { return module_.loaded(); }
    // Loads and binds; after a failure the next call tries again (the library
    // may have been installed since). Once loaded it stays loaded.
    bool ensureLoaded();
    // The raw entries, for the USB camera's direct calls. Valid only when loaded().
    const KovaxFunctions& functions() const { return functions_; }

    // Calls that write their failure line and pass the status on unchanged.
    uint32_t initialize(void* loggerHolder);
    uint32_t setLogger(void* loggerHolder);
    uint32_t detectDevice(HVX_DEVICE_LIST* list);
    uint32_t open(uint32_t deviceNumber, KOVAX_HANDLE* handle);
    uint32_t close(KOVAX_HANDLE handle);
    uint32_t writeCommand(KOVAX_HANDLE handle, const void* packet);
    uint32_t readCommand(KOVAX_HANDLE handle, void* packet);

  private:
    void load();

    const std::string fileOrPath_;
    arventa::log::LoggerHolder& log_;
    platform::Module module_;
    KovaxFunctions functions_;
};

}  // namespace hvx

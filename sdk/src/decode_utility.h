#pragma once
// HVXLIB's binding of the decode utility HVXUTIL, loaded from HVXLIB's own
// directory during initialisation.

#include <filesystem>

#include "HVXLIB.h"
#include "HVXUTIL.h"
#include "arventa/log/logger_holder.h"
#include "platform/module.h"

namespace hvx {

#define HVX_DECODE_FUNCTIONS(X) \
    X(ExtractSequenceNo)        \
    X(ExtractSequenceNo_WN2)    \
    X(DecodeData)               \
    X(DecodeDataWithGains)      \
    X(DecodeDataMultiThread)    \
    X(DecodeDCTData)            \
    X(DecodeDCData)             \
    X(GetAvailableGPUProcess)   \
    X(SetupGPUDecode)           \
    X(TeardownGPUDecode)        \
    X(DecodeGPU)                \
    X(GetGPULastError)          \
    X(IsSetupGPUDecode)         \
    X(GetTimeCode2EPOC)         \
    X(ExtractWn2XferHeader)     \
    X(SetWhiteBalanceGain)

struct DecodeFunctions {
#define HVX_DECODE_ENTRY(name) decltype(&::name) name = nullptr;
    HVX_DECODE_FUNCTIONS(HVX_DECODE_ENTRY)
#undef HVX_DECODE_ENTRY
};

class DecodeUtility {
  public:
    static constexpr const char* kFileName = "libHVXUTIL.so";

    explicit DecodeUtility(arventa::log::LoggerHolder& log) : log_(log) {}
    ~DecodeUtility() { unload(); }
    DecodeUtility(const DecodeUtility&) = delete;
    DecodeUtility& operator=(const DecodeUtility&) = delete;

    // Loads kFileName from directory and binds every entry: 0, or 13 (and
    // nothing stays loaded) when the file or an entry is missing.
    HVX_STATUS load(const std::filesystem::path& directory);
    // Tears down a GPU decoder left set up, then unloads.
    void unload();
    bool loaded() const { return module_.loaded(); }

    // The bound entries; valid only while loaded().
    const DecodeFunctions& functions() const { return functions_; }

  private:
    arventa::log::LoggerHolder& log_;
    platform::Module module_;
    DecodeFunctions functions_;
};

}  // namespace hvx

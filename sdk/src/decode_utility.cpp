/*
 * Loads the decode library and binds each entry listed in HVX_DECODE_FUNCTIONS, keeping either all
 * of them or none. When an entry is missing, each missing name is logged, the module is unloaded
 * and the table is reset. unload first tears down GPU decoding when the library reports it set up.
 */
#include "decode_utility.h"

#include <vector>

namespace hvx {

HVX_STATUS DecodeUtility::load(const std::filesystem::path& directory) {
    using spdlog::level::warn;
    // Starts from a clean state, so a second load first releases the module and any GPU setup from
    // the first.
    unload();
    module_ = platform::Module::load((directory / kFileName).string());
    if (!module_.loaded()) {
        arventa::log::write(&log_, warn, "LoadLibrary error: {}", kFileName);
        return HVX_ERROR_LIBRARY_MISSING;
    }
    std::vector<const char*> missing;
#define HVX_DECODE_BIND(name)                                     \
    functions_.name = module_.function<decltype(&::name)>(#name); \
    if (functions_.name == nullptr) {                             \
        missing.push_back(#name);                                 \
    }
    HVX_DECODE_FUNCTIONS(HVX_DECODE_BIND)
#undef HVX_DECODE_BIND
    if (missing.empty()) {
        return HVX_SUCCEEDED;
    }
    arventa::log::write(&log_, warn, "GetProcAddress error: {}", kFileName);
    for (const char* name : missing) {
        arventa::log::write(&log_, warn, "  Missing: {}", name);
    }
    module_.unload();
    functions_ = DecodeFunctions{};
    return HVX_ERROR_LIBRARY_MISSING;
}

void DecodeUtility::unload() {
    if (!module_.loaded()) {
        return;
    }
    bool gpuSetUp = false;
    // Teardown runs only when the query itself succeeds and reports that GPU decoding is set up.
    if (functions_.IsSetupGPUDecode(&gpuSetUp) == HVXUTIL_OK && gpuSetUp) {
        functions_.TeardownGPUDecode();
    }
    module_.unload();
    functions_ = DecodeFunctions{};
}

}  // namespace hvx

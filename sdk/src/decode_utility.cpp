#include "decode_utility.h"

#include <vector>

namespace hvx {

namespace {

constexpr const char* kEntryNames[] = {
#define HVX_DECODE_NAME(name) #name,
    HVX_DECODE_FUNCTIONS(HVX_DECODE_NAME)
#undef HVX_DECODE_NAME
};

}  // namespace

HVX_STATUS DecodeUtility::load(const std::filesystem::path& directory) {
    using spdlog::level::warn;
    unload();
    module_ = platform::Module::load((directory / kFileName).string());
    if (!module_.loaded()) {
        arventa::log::write(&log_, warn, "LoadLibrary error: {}", kFileName);
        return HVX_ERROR_LIBRARY_MISSING;
    }
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        entries_[i] = module_.symbol(kEntryNames[i]);
        if (entries_[i] == nullptr) {
            missing.push_back(kEntryNames[i]);
        }
    }
    if (missing.empty()) {
        return HVX_SUCCEEDED;
    }
    arventa::log::write(&log_, warn, "GetProcAddress error: {}", kFileName);
    for (const char* name : missing) {
        arventa::log::write(&log_, warn, "  Missing: {}", name);
    }
    module_.unload();
    entries_.fill(nullptr);
    return HVX_ERROR_LIBRARY_MISSING;
}

void DecodeUtility::unload() {
    if (!module_.loaded()) {
        return;
    }
    using IsSetup = int (*)();
    using Teardown = unsigned (*)();
    if (entry<IsSetup>(Entry::IsSetupGPUDecode)()) {
        entry<Teardown>(Entry::TeardownGPUDecode)();
    }
    module_.unload();
    entries_.fill(nullptr);
}

}  // namespace hvx

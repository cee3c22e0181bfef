// INT_GetSettingFileParam and INT_SetSettingFileParam.

#include "TORLANB.h"
#include "export_frame.h"
#include "global_state.h"

using namespace TORLAN;

extern "C" {

// The null checks of section and key come before globalState() is called, so they fail without
// creating the state; value is checked only after initialisation is confirmed.
int INT_GetSettingFileParam(const char* section, const char* key, int* value, int* err) {
    constexpr const char* kName = "INT_GetSettingFileParam";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(section != nullptr && key != nullptr, kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        requireArgument(value != nullptr, kName);
        *value = state.settings.getSettingFileParam(section, key);
    });
}

// The checks run in the same order as in the getter, and the value itself reaches the settings
// unchecked.
int INT_SetSettingFileParam(const char* section, const char* key, int value, int* err) {
    constexpr const char* kName = "INT_SetSettingFileParam";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(section != nullptr && key != nullptr, kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        state.settings.setSettingFileParam(section, key, value);
    });
}

}  // extern "C"

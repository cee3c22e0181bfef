#include "global_state.h"

#include "errors.h"
#include "hvx_version.h"
#include "torlan_log.h"

namespace TORLAN {

GlobalState::GlobalState()
    : logHolder_(logHolder()),
      nicManager(std::make_shared<NicManager>()),
      socketManager(std::make_shared<SocketManager>(nicManager)),
      searcher(std::make_shared<DeviceSearcher>()) {}

GlobalState::~GlobalState() {
    try {
        exitProcedure();
    } catch (...) {
        // Nothing may leave an unload.
    }
}

void GlobalState::startUp() {
    settings.readLogSection();
    setUpLogging(settings.logSettings());
    writeBanner(HVX_VERSION_TEXT);
    settings.load();
}

void GlobalState::exitProcedure() {
    initialised = false;
}

void GlobalState::requireInitialised(const char* exportName) const {
    if (!initialised) {
        throw INTException(exportName, kNotInitialized);
    }
}

GlobalState& globalState() {
    // Made on first use so that a missing per-user folder fails the export
    // that needs the state instead of the library's load.
    static GlobalState state;
    return state;
}

}  // namespace TORLAN

#include "global_state.h"

#include "errors.h"
#include "hvx_version.h"
#include "timer_thread.h"
#include "torlan_log.h"

namespace TORLAN {

GlobalState::GlobalState()
    : logHolder_(logHolder()),
      nicManager(std::make_shared<NicManager>()),
      socketManager(std::make_shared<SocketManager>(nicManager)),
      searcher(std::make_shared<DeviceSearcher>()),
      clientManager(std::make_shared<ClientManager>(nicManager, socketManager)) {
    // Made first so that it ends after the devices whose timers it runs.
    timerThread();
    socketManager->setRouter(clientManager.get());
    isOpen = [manager = clientManager.get()](std::uint32_t address) {
        return manager->isOpen(address);
    };
}

GlobalState::~GlobalState() {
    try {
        exitProcedure();
    } catch (...) {
        // Nothing may leave an unload.
    }
    // Whatever a failed close left behind stops receiving before the table
    // the receive threads route into goes away.
    clientManager->releaseAll();
}

void GlobalState::startUp() {
    settings.readLogSection();
    setUpLogging(settings.logSettings());
    writeBanner(HVX_VERSION_TEXT);
    settings.load();
}

void GlobalState::exitProcedure() {
    if (!initialised) {
        return;
    }
    try {
        clientManager->closeAll();
    } catch (...) {
        initialised = false;
        throw;
    }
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

#pragma once
// The library's state: one per loaded library, made on first use and ended
// at unload.

#include <atomic>
#include <memory>

#include "client_manager.h"
#include "device_searcher.h"
#include "nic_manager.h"
#include "settings_xml.h"
#include "socket_manager.h"
#include "torlan_log.h"

namespace TORLAN {

class GlobalState {
  public:
    // Raises XmlException 124 when the per-user folder cannot be determined.
    GlobalState();
    ~GlobalState();
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

    // Log section, log set-up, banner and settings load of a first INT_Init.
    void startUp();
    // What INT_Exit and unload do once the caller may exit.
    void exitProcedure();
    // Raises INTException 122 with exportName as location unless initialised.
    void requireInitialised(const char* exportName) const;

  private:
    // Made before the members that log, so it outlives them at unload.
    arventa::log::LoggerHolder& logHolder_;

  public:
    std::shared_ptr<NicManager> nicManager;
    std::shared_ptr<SocketManager> socketManager;
    std::shared_ptr<DeviceSearcher> searcher;
    Xml settings;
    std::atomic<bool> initialised{false};
    std::shared_ptr<ClientManager> clientManager;
    DeviceSearcher::IsOpen isOpen;
};

GlobalState& globalState();

}  // namespace TORLAN

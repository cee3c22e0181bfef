#pragma once
// How the device exports reach their client.

#include <memory>

#include "client.h"
#include "global_state.h"

namespace TORLAN {

// The client of handle; raises 122 when the library is not initialised and
// 112 for an unknown handle.
inline std::shared_ptr<Client> initialisedClient(const char* exportName, int handle) {
    GlobalState& state = globalState();
    state.requireInitialised(exportName);
    return state.clientManager->getClient(handle);
}

// The device's ApiLock for the rest of the export (126 after the wait limit).
inline DeviceLock holdApiLock(Client& client, const char* exportName) {
    return lockWithin(client.apiLock(), exportName);
}

}  // namespace TORLAN

// INT_Init, INT_Exit and INT_FlushLog.

#include "TORLANB.h"
#include "export_frame.h"
#include "global_state.h"

using namespace TORLAN;

extern "C" {

// Checks err itself instead of using runExport so the Enter line can be deferred. The first call
// starts up and marks the library initialised. A later call only reloads settings. On the first
// call Enter follows startUp; on later calls it comes before the reload.
int INT_Init(int* err) {
    if (err == nullptr) {
        return 0;
    }
    ExportTrace trace("INT_Init", spdlog::level::debug, ExportTrace::Entry::Deferred);
    return runGuarded(err, [&] {
        GlobalState& state = globalState();
        if (!state.initialised) {
            state.startUp();
            state.initialised = true;
            trace.enter();
            return;
        }
        trace.enter();
        state.settings.load();
    });
}

// Refused from any stream thread while initialised; otherwise exitProcedure runs, whether or not
// the library was initialised.
int INT_Exit(int* err) {
    return runExport("INT_Exit", spdlog::level::debug, err, [] {
        GlobalState& state = globalState();
        requireArgument(!(state.initialised && state.clientManager->onAnyStreamThread()),
                        "INT_Exit");
        state.exitProcedure();
    });
}

int INT_FlushLog(int* err) {
    return runQuietExport(err, [] {
        GlobalState& state = globalState();
        state.requireInitialised("INT_FlushLog");
        flushLog(state.settings.logSettings());
    });
}

}  // extern "C"

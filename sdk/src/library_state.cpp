#include "library_state.h"

#include "platform/module.h"

namespace hvx {

LibraryState& LibraryState::instance() {
    static LibraryState state;
    return state;
}

LibraryState::LibraryState()
    : modulePath(platform::modulePathOf(reinterpret_cast<const void*>(&LibraryState::instance))),
      decodeUtility(logger) {}

LibraryState::~LibraryState() {
    decodeUtility.unload();
    initialised = false;
}

}  // namespace hvx

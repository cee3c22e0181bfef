// Process attach: the library state (with HVXLIB's own path) exists from the
// moment the library is loaded, so it is the last thing taken down at exit.

#include "library_state.h"

namespace {

__attribute__((constructor)) void attachToProcess() {
    hvx::LibraryState::instance();
}

}  // namespace

/*
 * Points the library's shared logger at a CapturingHolder for one test and searches the captured
 * lines for an exact match.
 */
#include "fake_network_camera.h"

#include <algorithm>

#include "library_state.h"

namespace hvx::test {

LibraryLog::LibraryLog() {
    auto& holder = LibraryState::instance().logger;
    holder.logger.store(capture_.holder.logger.load());
    holder.enabled = true;
}

LibraryLog::~LibraryLog() {
    LibraryState::instance().logger.enabled = false;
}

bool LibraryLog::contains(const std::string& line) const {
    return std::find(lines().begin(), lines().end(), line) != lines().end();
}

}  // namespace hvx::test

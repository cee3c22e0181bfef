/*
 * Keeps HVXLIB's process-wide state in one function-local static, and resolves a library name to
 * the file beside HVXLIB when a regular file is there.
 */
#include "library_state.h"

#include "platform/module.h"

namespace hvx {

LibraryState& LibraryState::instance() {
    static LibraryState state;
    return state;
}

std::string besideLibrary(const char* fileName) {
    const auto path = LibraryState::instance().modulePath.parent_path() / fileName;
    std::error_code ec;
    // A filesystem error counts as absent.
    return std::filesystem::is_regular_file(path, ec) ? path.string() : fileName;
}

LibraryState::LibraryState()
    : modulePath(platform::modulePathOf(reinterpret_cast<const void*>(&LibraryState::instance))),
      decodeUtility(logger) {}

LibraryState::~LibraryState() {
    decodeUtility.unload();
    initialised = false;
}

}  // namespace hvx

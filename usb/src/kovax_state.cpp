/*
 * Process-wide library state behind one lazily built instance. The initialised flag and logger
 * holder are atomics for lock-free reads, while one mutex guards the USB back end and the set of
 * registered XferDevice handles. The back end is made from the environment on the first host()
 * call unless setHost installed one. Handle lookups compare pointers without dereferencing them,
 * while isDeviceNumberOpen walks the registered devices under the same lock.
 */
#include "kovax_state.h"

#include <new>
#include <string>

#include "xfer_device.h"

namespace kovax {

State& State::instance() {
    // Never destroyed: threads of handles a caller never closed may still log
    // while the process exits. Built in static storage rather than on the heap,
    // so unloading the library leaves no allocation behind.
    alignas(State) static unsigned char storage[sizeof(State)];
    static State* const state = new (storage) State;
    return *state;
}

bool State::initialise(arventa::log::LoggerHolder* holder) {
    bool expected = false;
    // Only the caller that flips false to true installs its holder; a later call returns false and
    // leaves the logger untouched.
    if (!initialised_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return false;
    }
    setLoggerHolder(holder);
    return true;
}

std::shared_ptr<host::Host> State::host() {
    std::lock_guard lock(mutex_);
    if (!hostMade_) {
        std::string problem;
        host_ = host::makeHostFromEnvironment(&problem);
        // Marked made even when creation failed, so a failing back end is tried once and later
        // calls return null until exit resets it.
        hostMade_ = true;
        hostFromEnvironment_ = true;
        if (host_) {
            log(spdlog::level::debug, "USB host: {}", host_->name());
        } else {
            log(spdlog::level::warn, "USB host: {}", problem);
        }
    }
    return host_;
}

void State::setHost(std::shared_ptr<host::Host> host) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
    hostMade_ = true;
    hostFromEnvironment_ = false;
}

void State::exit() {
    initialised_.store(false, std::memory_order_release);
    std::shared_ptr<host::Host> released;  // ends outside the lock
    std::lock_guard lock(mutex_);
    // A back end installed through setHost survives exit, and so does one still used by registered
    // handles.
    if (hostFromEnvironment_ && handles_.empty()) {
        released = std::move(host_);
        hostMade_ = false;
        hostFromEnvironment_ = false;
    }
}

void State::addHandle(XferDevice* device) {
    std::lock_guard lock(mutex_);
    handles_.insert(device);
}

void State::removeHandle(XferDevice* device) {
    std::lock_guard lock(mutex_);
    handles_.erase(device);
}

bool State::isHandle(const void* handle) const {
    std::lock_guard lock(mutex_);
    // The const_cast only matches the set's key type; the pointer is compared, never dereferenced.
    return handles_.count(static_cast<XferDevice*>(const_cast<void*>(handle))) != 0;
}

bool State::isDeviceNumberOpen(std::uint32_t deviceNumber) const {
    std::lock_guard lock(mutex_);
    for (const XferDevice* device : handles_) {
        if (device->IsOpen() && device->DeviceNumber() == deviceNumber) {
            return true;
        }
    }
    return false;
}

}  // namespace kovax

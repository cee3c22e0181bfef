#pragma once
// KOVAX's library state: the initialised flag, the logger holder HVXLIB handed
// over, the USB host back end, and the handles that are currently open.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "arventa/log/logger_holder.h"
#include "host/usb_host.h"

namespace kovax {

class XferDevice;

class State {
  public:
    static State& instance();

    bool initialised() const { return initialised_.load(std::memory_order_acquire); }
    // False when the library was already initialised.
    bool initialise(arventa::log::LoggerHolder* holder);
    // Also lets go of a back end made from the environment when no handle is
    // open, so that unloading the library leaves no allocation behind.
    void exit();

    arventa::log::LoggerHolder* loggerHolder() const {
        return holder_.load(std::memory_order_acquire);
    }
    void setLoggerHolder(arventa::log::LoggerHolder* holder) {
        holder_.store(holder, std::memory_order_release);
    }

    // The back end chosen by the environment, made on first use; null when it
    // cannot start.
    std::shared_ptr<host::Host> host();
    // Puts another back end in place (tests and benchmarks drive a virtual bus
    // they configure themselves).
    void setHost(std::shared_ptr<host::Host> host);

    // Open handles, so a stale or foreign handle is refused instead of followed.
    void addHandle(XferDevice* device);
    void removeHandle(XferDevice* device);
    bool isHandle(const void* handle) const;
    bool isDeviceNumberOpen(std::uint32_t deviceNumber) const;

  private:
    State() = default;

    std::atomic<bool> initialised_{false};
    std::atomic<arventa::log::LoggerHolder*> holder_{nullptr};
    mutable std::mutex mutex_;
    std::shared_ptr<host::Host> host_;
    bool hostMade_ = false;
    bool hostFromEnvironment_ = false;
    std::set<XferDevice*> handles_;
};

// Writes one line through HVXLIB's logger when it is enabled.
template <class... Args>
void log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
    arventa::log::write(State::instance().loggerHolder(), level, format,
                        std::forward<Args>(args)...);
}

}  // namespace kovax

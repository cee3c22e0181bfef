#pragma once
// Moves the calling thread into a named network namespace (as made by
// "ip netns add") for the lifetime of the object. Sockets and threads created
// meanwhile stay in that namespace. Meant for tests that build their own
// isolated networks.

#include <string>

#include "platform/unique_fd.h"

namespace platform {

class ScopedNetworkNamespace {
  public:
    explicit ScopedNetworkNamespace(const std::string& name);
    ~ScopedNetworkNamespace();
    ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
    ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

    bool entered() const { return entered_; }
    const std::string& error() const { return error_; }

  private:
    UniqueFd original_;
    bool entered_ = false;
    std::string error_;
};

}  // namespace platform

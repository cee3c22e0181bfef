#pragma once
// A wake-up signal that a thread waiting on a socket can also wait for (the
// stop request of a receive thread).

#include "platform/unique_fd.h"

namespace platform {

class StopEvent {
  public:
    StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    bool valid() const { return fd_.valid(); }
    void set();
    void reset();
    // For the socket wait of this layer only.
    int nativeHandle() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace platform

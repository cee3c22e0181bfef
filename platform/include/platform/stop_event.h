#pragma once
// A wake-up signal that a thread waiting on a socket can also wait for (the
// stop request of a receive thread).

namespace platform {

class StopEvent {
  public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    bool valid() const { return fd_ >= 0; }
    void set();
    void reset();
    // For the socket wait of this layer only.
    int nativeHandle() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace platform

#pragma once
// An open camera with its acquisition engine: a ring of asynchronous reads
// completed by the acquisition thread and handed, slot by slot, to the
// dispatcher thread that calls the caller's callback.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "KOVAX.h"
#include "arventa/lock_obj.h"
#include "device.h"
#include "newest_frame.h"
#include "platform/event.h"
#include "xfer_buffer.h"

namespace kovax {

class XferDevice final : public Device {
  public:
    static constexpr std::uint32_t kMinRingCount = 4;
    static constexpr std::uint32_t kMaxRingCount = 65535;

    explicit XferDevice(std::uint32_t deviceNumber) : Device(deviceNumber) {}
    ~XferDevice() override;

    // Ends acquisition, frees the ring and closes the device; 10 when it was not open.
    std::uint32_t Close();

    // Destroys the ring and builds count slots of bufferSize bytes, with a
    // newest-frame buffer of the same size. A running acquisition ends first.
    std::uint32_t SetRingBufferCount(std::uint32_t count, std::uint32_t bufferSize);
    std::uint32_t RingBufferCount() const { return std::uint32_t(ring_.size()); }
    std::uint32_t ContinuousXferTimeOut() const;
    void SetContinuousXferTimeOut(std::uint32_t milliseconds);

    std::uint32_t BeginXferData(std::uint32_t expectedSize, KOVAX_XFER_CALLBACK callback,
                                void* userData);
    std::uint32_t EndXferData();
    bool IsXferring() const { return acquisitionThread_.joinable(); }
    std::uint32_t GetNewestXferData(void* destination) const;

  private:
    void Acquitision();
    void Dispatch();
    // Starts slot q's read once the dispatcher is done with the frame it holds.
    void BeginQueued(std::uint32_t q);
    bool AcquisitionStopRequested();
    bool DispatcherStopRequested();

    std::vector<std::unique_ptr<XferBuffer>> ring_;
    std::uint32_t bufferSize_ = 0;
    NewestFrame newest_;

    std::uint32_t expectedSize_ = 0;
    KOVAX_XFER_CALLBACK callback_ = nullptr;
    void* userData_ = nullptr;

    std::thread acquisitionThread_;
    std::thread dispatcherThread_;
    platform::Event acquisitionStarted_{platform::Event::Reset::Manual};
    platform::Event dispatcherStarted_{platform::Event::Reset::Manual};
    bool acquisitionStop_ = false;
    bool dispatcherStop_ = false;
    arventa::CriticalLock acquisitionStopLock_;
    arventa::CriticalLock dispatcherStopLock_;

    // Cuts short the pause after a read the endpoint refused.
    platform::Event stopRequested_{platform::Event::Reset::Manual};
    // Set by the dispatcher each time it has handed a frame on.
    platform::Event slotReleased_{platform::Event::Reset::Automatic};
    std::atomic<bool> acquisitionEnded_{false};
};

}  // namespace kovax

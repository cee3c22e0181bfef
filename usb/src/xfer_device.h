#pragma once
// An open camera with its acquisition engine: a ring of asynchronous reads
// completed by the acquisition thread and handed, slot by slot, to the
// dispatcher thread that calls the caller's callback.
//
// Threads and locks. The public operations run on caller threads, one at a
// time per device (the caller serialises them: HVXLIB under the camera's
// lock); BeginXferData starts the acquisition and the dispatcher thread,
// EndXferData stops and joins them. The two threads hand each slot on under
// the slot's own lock, always taking the next slot's lock before releasing
// the current one.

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
    // False once the acquisition has ended by itself (the device is gone) and
    // every frame it read has been handed to the callback, though EndXferData
    // has not been called yet.
    bool IsXferring() const { return acquisitionThread_.joinable() && !dispatcherEnded_; }
    // 9 once the device is gone: the newest frame would only ever be stale.
    std::uint32_t GetNewestXferData(void* destination) const;

  private:
    void Acquitision();
    void Dispatch();
    // Starts slot q's read once the dispatcher is done with the frame it holds.
    void BeginQueued(std::uint32_t q);
    bool AcquisitionStopRequested();
    bool DispatcherStopRequested();

    // Caller threads, only while no acquisition runs; the two threads walk
    // the ring and read the sizes without a lock. The slots' contents are
    // handed on under each slot's lock.
    std::vector<std::unique_ptr<XferBuffer>> ring_;
    std::uint32_t bufferSize_ = 0;
    // Filled by the acquisition thread, copied out by caller threads; locks itself.
    NewestFrame newest_;

    // Set by caller threads before the threads start, read by them while they run.
    std::uint32_t expectedSize_ = 0;
    KOVAX_XFER_CALLBACK callback_ = nullptr;
    void* userData_ = nullptr;

    // Caller threads: started by BeginXferData, joined by EndXferData.
    std::thread acquisitionThread_;
    std::thread dispatcherThread_;
    platform::Event acquisitionStarted_{platform::Event::Reset::Manual};
    platform::Event dispatcherStarted_{platform::Event::Reset::Manual};
    // Each stop flag under its own lock: set by caller threads, polled by its thread.
    bool acquisitionStop_ = false;
    bool dispatcherStop_ = false;
    arventa::CriticalLock acquisitionStopLock_;
    arventa::CriticalLock dispatcherStopLock_;

    // The events are safe on any thread.
    // Cuts short the pause after a read the endpoint refused.
    platform::Event stopRequested_{platform::Event::Reset::Manual};
    // Set by the dispatcher each time it has handed a frame on.
    platform::Event slotReleased_{platform::Event::Reset::Automatic};
    // Set by the acquisition thread when it leaves, read by the dispatcher.
    std::atomic<bool> acquisitionEnded_{false};
    // Set by the dispatcher when it leaves: after the stop, or once the ended
    // acquisition has nothing more for it.
    std::atomic<bool> dispatcherEnded_{false};
    // Set by the acquisition thread when the host reports the device gone;
    // cleared by BeginXferData.
    std::atomic<bool> deviceGone_{false};
};

}  // namespace kovax

#pragma once
// One slot of the acquisition ring: an asynchronous read on the IN endpoint
// into the slot's own buffer, and the frame it holds for the dispatcher.

#include <cstdint>
#include <memory>

#include "arventa/lock_obj.h"
#include "host/usb_host.h"

namespace kovax {

class XferBuffer {
  public:
    static constexpr unsigned kDefaultTimeOutMs = 1000;

    // The frame a slot hands to the dispatcher.
    struct Delivery {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t position = 0;
        std::uint8_t flag = 0;
    };

    // Null when the back end cannot allocate the buffer.
    static std::unique_ptr<XferBuffer> Create(host::Device& usb, std::uint8_t endpoint,
                                              std::uint32_t bufferSize);
    explicit XferBuffer(std::unique_ptr<host::AsyncRead> read) : read_(std::move(read)) {}
    XferBuffer(const XferBuffer&) = delete;
    XferBuffer& operator=(const XferBuffer&) = delete;

    // Starts a read of size bytes; 20 when the endpoint refuses it.
    std::uint32_t Begin(std::uint32_t size);
    // True when the read completed within the time-out.
    bool Wait();
    // Completes the read and checks it: 20, 22, 17, 19 or 0.
    std::uint32_t Receive();
    // Completes a started read without looking at its data.
    void Discard();

    bool Started() const { return started_; }
    std::uint8_t* Data() { return read_->data(); }
    int LastError() const { return lastError_; }
    // The last begin or completion failed because the device is gone (unplugged).
    bool DeviceGone() const { return lastError_ == host::kErrorNoDevice; }
    unsigned TimeOut() const { return timeOutMs_; }
    void SetTimeOut(unsigned milliseconds) { timeOutMs_ = milliseconds; }

    // The slot lock: whichever thread holds it owns the slot's buffer and marks.
    arventa::CriticalLock& Lock() { return lock_; }
    // Under the slot lock: the acquisition marks a frame, the dispatcher takes it.
    void MarkDelivered(std::uint32_t length, std::uint32_t position);
    bool HasDelivery() const { return delivered_; }
    Delivery Delivered() const { return delivery_; }
    void ClearDelivery() { delivered_ = false; }

  private:
    std::unique_ptr<host::AsyncRead> read_;
    unsigned timeOutMs_ = kDefaultTimeOutMs;
    std::uint32_t requested_ = 0;
    bool started_ = false;
    int lastError_ = 0;
    bool delivered_ = false;
    Delivery delivery_;
    arventa::CriticalLock lock_;
};

}  // namespace kovax

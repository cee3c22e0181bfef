#include "xfer_device.h"

#include <system_error>

#include "kovax_state.h"

namespace kovax {

XferDevice::~XferDevice() {
    Close();
}

std::uint32_t XferDevice::Close() {
    EndXferData();
    ring_.clear();
    newest_.Allocate(0);
    bufferSize_ = 0;
    return CloseDevice();
}

std::uint32_t XferDevice::SetRingBufferCount(std::uint32_t count, std::uint32_t bufferSize) {
    if (count < kMinRingCount || count > kMaxRingCount) {
        return KOVAX_ERROR_RING_COUNT;
    }
    if (!IsOpen()) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    // The threads walk the ring: it cannot change under them.
    EndXferData();
    ring_.clear();
    newest_.Allocate(0);
    bufferSize_ = 0;  // until the new ring stands, nothing can start on it
    std::vector<std::unique_ptr<XferBuffer>> ring;
    ring.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<XferBuffer> slot =
            XferBuffer::Create(*usb(), inEndpoint().address, bufferSize);
        if (!slot) {
            log(spdlog::level::warn,
                "XferDevice::SetRingBufferCount allocation failed count={} size={}", count,
                bufferSize);
            return KOVAX_ERROR_DEVICE;
        }
        ring.push_back(std::move(slot));
    }
    ring_ = std::move(ring);
    bufferSize_ = bufferSize;
    newest_.Allocate(bufferSize);
    return KOVAX_SUCCEEDED;
}

std::uint32_t XferDevice::ContinuousXferTimeOut() const {
    return ring_.empty() ? 0 : ring_.front()->TimeOut();
}

void XferDevice::SetContinuousXferTimeOut(std::uint32_t milliseconds) {
    for (auto& slot : ring_) {
        slot->SetTimeOut(milliseconds);
    }
}

std::uint32_t XferDevice::BeginXferData(std::uint32_t expectedSize, KOVAX_XFER_CALLBACK callback,
                                        void* userData) {
    if (callback == nullptr || expectedSize == 0 || expectedSize > bufferSize_) {
        return KOVAX_ERROR_ARGUMENT;
    }
    if (!IsOpen()) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    EndXferData();  // a second start replaces the first
    expectedSize_ = expectedSize;
    callback_ = callback;
    userData_ = userData;
    acquisitionStop_ = false;
    dispatcherStop_ = false;
    acquisitionEnded_ = false;
    dispatcherEnded_ = false;
    deviceGone_ = false;
    acquisitionStarted_.reset();
    dispatcherStarted_.reset();
    stopRequested_.reset();
    slotReleased_.reset();
    for (auto& slot : ring_) {
        slot->ClearDelivery();
    }
    // The acquisition holds slot 0 before the dispatcher may ask for it.
    try {
        acquisitionThread_ = std::thread(&XferDevice::Acquitision, this);
        acquisitionStarted_.wait();
        dispatcherThread_ = std::thread(&XferDevice::Dispatch, this);
        dispatcherStarted_.wait();
    } catch (const std::system_error& error) {
        log(spdlog::level::warn, "XferDevice::BeginXferData thread start failed: {}", error.what());
        if (acquisitionThread_.joinable()) {
            {
                arventa::ScopedLock lock(acquisitionStopLock_);
                acquisitionStop_ = true;
            }
            stopRequested_.set();
            acquisitionThread_.join();
        }
        callback_ = nullptr;
        userData_ = nullptr;
        return KOVAX_ERROR_BEGIN_READ;
    }
    log(spdlog::level::debug, "XferDevice::BeginXferData size={} ring={}", expectedSize,
        ring_.size());
    return KOVAX_SUCCEEDED;
}

std::uint32_t XferDevice::EndXferData() {
    if (!acquisitionThread_.joinable()) {
        return KOVAX_SUCCEEDED;
    }
    {
        arventa::ScopedLock lock(acquisitionStopLock_);
        acquisitionStop_ = true;
    }
    stopRequested_.set();
    acquisitionThread_.join();
    {
        arventa::ScopedLock lock(dispatcherStopLock_);
        dispatcherStop_ = true;
    }
    dispatcherThread_.join();
    callback_ = nullptr;
    userData_ = nullptr;
    expectedSize_ = 0;
    log(spdlog::level::debug, "XferDevice::EndXferData");
    return KOVAX_SUCCEEDED;
}

bool XferDevice::AcquisitionStopRequested() {
    arventa::ScopedLock lock(acquisitionStopLock_);
    return acquisitionStop_;
}

bool XferDevice::DispatcherStopRequested() {
    arventa::ScopedLock lock(dispatcherStopLock_);
    return dispatcherStop_;
}

void XferDevice::BeginQueued(std::uint32_t q) {
    // A read must never land in a frame the dispatcher has not handed on yet.
    // Holding the slot covers the frame in its callback (a slow callback holds
    // acquisition back right here); the wait covers frames it has not reached,
    // which happens when the dispatcher thread is slow to take up its first slot.
    XferBuffer& slot = *ring_[q];
    slot.Lock().Lock();
    while (slot.HasDelivery()) {
        if (AcquisitionStopRequested()) {
            slot.Lock().Unlock();  // stopping: no new reads, and no waiting for the dispatcher
            return;
        }
        slot.Lock().Unlock();
        slotReleased_.wait(static_cast<int>(XferBuffer::kDefaultTimeOutMs));
        slot.Lock().Lock();
    }
    slot.Begin(expectedSize_);
    slot.Lock().Unlock();
}

void XferDevice::Acquitision() {
    const std::uint32_t n = std::uint32_t(ring_.size());
    const std::uint32_t ahead = n / 4;
    for (std::uint32_t i = 0; i < ahead; ++i) {
        BeginQueued(i);
    }
    ring_[0]->Lock().Lock();
    acquisitionStarted_.set();

    std::uint32_t c = 0;
    std::uint32_t q = ahead;
    std::uint32_t retryCounter = 0;
    for (;;) {
        BeginQueued(q);
        XferBuffer& slot = *ring_[c];
        if (slot.Started()) {
            if (!slot.Wait()) {
                log(spdlog::level::warn, "{} WaitForXfer TimeOut={} LastError={}",
                    "XferDevice::Acquitision", slot.TimeOut(), slot.LastError());
            }
        } else if (!slot.DeviceGone()) {
            // Nothing in flight here (the endpoint refused the read): pause as
            // a read would, instead of spinning on a failing device.
            stopRequested_.wait(static_cast<int>(slot.TimeOut()));
        }
        if (slot.Receive() != KOVAX_SUCCEEDED) {
            if (slot.DeviceGone()) {
                // No read will ever succeed again: stop at once, so the caller
                // learns it from IIsXferring instead of waiting for frames.
                log(spdlog::level::warn, "{} device gone LastError={}", "XferDevice::Acquitision",
                    slot.LastError());
                deviceGone_ = true;
            } else {
                ++retryCounter;
                log(spdlog::level::warn, "{} retryCounter={}", "XferDevice::Acquitision",
                    retryCounter);
            }
        } else {
            retryCounter = 0;
            newest_.Update(slot.Data(), expectedSize_);
            slot.MarkDelivered(expectedSize_, c);
        }
        const std::uint32_t previous = c;
        c = (c + 1) % n;
        q = (q + 1) % n;
        ring_[c]->Lock().Lock();
        ring_[previous]->Lock().Unlock();
        if (AcquisitionStopRequested() || deviceGone_) {
            break;
        }
    }
    ring_[c]->Lock().Unlock();
    for (std::uint32_t k = 0; k < ahead; ++k) {
        XferBuffer& slot = *ring_[(c + k) % n];
        arventa::ScopedLock lock(slot.Lock());
        slot.Discard();
    }
    acquisitionEnded_ = true;
}

void XferDevice::Dispatch() {
    const std::uint32_t n = std::uint32_t(ring_.size());
    dispatcherStarted_.set();
    std::uint32_t s = 0;
    std::uint32_t emptyAfterEnd = 0;
    ring_[0]->Lock().Lock();
    for (;;) {
        XferBuffer& slot = *ring_[s];
        if (slot.HasDelivery()) {
            const XferBuffer::Delivery frame = slot.Delivered();
            callback_(frame.data, frame.length, frame.position, frame.flag, userData_);
            slot.ClearDelivery();
            slotReleased_.set();
            emptyAfterEnd = 0;
        } else if (acquisitionEnded_) {
            // Once acquisition has ended nothing new arrives: a whole round of
            // empty slots means every frame has been handed on. Leaving then,
            // instead of spinning until the stop flag comes, matters when the
            // device went away and the caller has not stopped yet.
            if (++emptyAfterEnd >= n) {
                break;
            }
            std::this_thread::yield();
        }
        const std::uint32_t next = (s + 1) % n;
        ring_[next]->Lock().Lock();
        slot.Lock().Unlock();
        s = next;
        if (DispatcherStopRequested()) {
            break;
        }
    }
    ring_[s]->Lock().Unlock();
    dispatcherEnded_ = true;
}

std::uint32_t XferDevice::GetNewestXferData(void* destination) const {
    if (deviceGone_) {
        return KOVAX_ERROR_DEVICE;
    }
    return newest_.CopyTo(static_cast<std::uint8_t*>(destination)) ? KOVAX_SUCCEEDED
                                                                   : KOVAX_ERROR_NOT_OPEN;
}

}  // namespace kovax

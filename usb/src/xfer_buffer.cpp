/*
 * Wraps one asynchronous read from the back end and keeps its latest error. Begin starts a read,
 * Wait blocks up to the slot's time-out, and Receive completes it. Receive accepts the frame only
 * when the full requested size arrived and it starts with two 0xFF bytes. Discard completes a
 * pending read unchecked, and MarkDelivered records the frame for the dispatcher.
 */
#include "xfer_buffer.h"

#include "KOVAX.h"
#include "kovax_state.h"

namespace kovax {

std::unique_ptr<XferBuffer> XferBuffer::Create(host::Device& usb, std::uint8_t endpoint,
                                               std::uint32_t bufferSize) {
    std::unique_ptr<host::AsyncRead> read = usb.makeAsyncRead(endpoint, bufferSize);
    if (!read) {
        return nullptr;
    }
    return std::make_unique<XferBuffer>(std::move(read));
}

std::uint32_t XferBuffer::Begin(std::uint32_t size) {
    requested_ = size;
    lastError_ = read_->begin(size);
    if (lastError_ != 0) {
        log(spdlog::level::warn, "{} BeginDataXfer LastError={}", "XferBuffer::Begin", lastError_);
        return KOVAX_ERROR_BEGIN_READ;
    }
    started_ = true;
    return KOVAX_SUCCEEDED;
}

bool XferBuffer::Wait() {
    if (read_->wait(timeOutMs_)) {
        return true;
    }
    // A timeout does not end the read: started_ stays set, so the following Receive still
    // completes it.
    lastError_ = host::kErrorTimeout;
    return false;
}

std::uint32_t XferBuffer::Receive() {
    if (!started_) {
        return KOVAX_ERROR_BEGIN_READ;
    }
    // Cleared before finishing, so a read is never completed twice; a new Begin is needed before
    // another Receive succeeds.
    started_ = false;
    const host::TransferResult result = read_->finish();
    lastError_ = result.error;
    if (result.error != 0) {
        log(spdlog::level::warn, "{} FinishDataXfer LastError={}", "XferBuffer::Receive",
            lastError_);
        return KOVAX_ERROR_FINISH_READ;
    }
    if (result.transferred != requested_) {
        log(spdlog::level::warn, "{} bytesWritten={} nRcvSize={}", "XferBuffer::Receive",
            result.transferred, requested_);
        return KOVAX_ERROR_SHORT_TRANSFER;
    }
    const std::uint8_t* data = read_->data();
    // A request of 1 byte fails here even when that byte is 0xFF. The log prints 0 for bytes that
    // were never requested.
    if (requested_ < 2 || data[0] != 0xFF || data[1] != 0xFF) {
        log(spdlog::level::warn, "{} 0={} 1={}", "XferBuffer::Receive",
            requested_ > 0 ? data[0] : 0, requested_ > 1 ? data[1] : 0);
        return KOVAX_ERROR_FRAME_MARKER;
    }
    return KOVAX_SUCCEEDED;
}

void XferBuffer::Discard() {
    if (started_) {
        read_->wait(timeOutMs_);
        read_->finish();
        started_ = false;
    }
}

void XferBuffer::MarkDelivered(std::uint32_t length, std::uint32_t position) {
    delivery_ = {read_->data(), length, position, 0};
    delivered_ = true;
}

}  // namespace kovax

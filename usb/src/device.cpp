/*
 * Implements the per-device operations of KOVAX over a host USB device. Open binds the device and
 * picks its bulk IN and OUT endpoints. The command and data calls then run blocking bulk transfers
 * through transfer, which records each endpoint's last error and turns results into KOVAX
 * statuses. Each public call other than Open answers KOVAX_ERROR_NOT_OPEN until Open has
 * succeeded, and CloseDevice puts the object back in that state.
 */
#include "device.h"

#include "KOVAX.h"
#include "kovax_state.h"

namespace kovax {
namespace {

// Two leading 0xFF bytes mark the start of a frame; data shorter than 2 bytes never matches.
bool beginsWithMarker(const std::uint8_t* data, std::uint32_t size) {
    return size >= 2 && data[0] == 0xFF && data[1] == 0xFF;
}

}  // namespace

std::uint32_t Device::Open(host::Host& host, std::uint32_t outXferSize, std::uint32_t inXferSize) {
    std::unique_ptr<host::Device> usb = host.open(deviceNumber_);
    if (!usb) {
        host.enumerate();  // the bus may have changed since the caller's detection
        usb = host.open(deviceNumber_);
    }
    if (!usb) {
        return KOVAX_ERROR_DEVICE;
    }
    const std::vector<host::Endpoint> endpoints = usb->endpoints();
    // Three endpoints means the control endpoint, which endpoints() includes, plus one bulk IN and
    // one bulk OUT.
    if (endpoints.size() != 3) {
        return KOVAX_ERROR_DEVICE;
    }
    BulkEndpoint in;
    BulkEndpoint out;
    for (const host::Endpoint& endpoint : endpoints) {
        if (endpoint.type != host::EndpointType::Bulk) {
            continue;
        }
        (endpoint.isIn() ? in : out).address = endpoint.address;
    }
    // A direction still at address 0 found no bulk endpoint: an IN address always has bit 7 set,
    // and OUT address 0 is the control pipe.
    if (in.address == 0 || out.address == 0) {
        return KOVAX_ERROR_DEVICE;
    }
    in.xferSize = inXferSize;
    out.xferSize = outXferSize;
    // The members change only after every check has passed, so a failed Open leaves an earlier
    // state as it was.
    in_ = in;
    out_ = out;
    usb_ = std::move(usb);
    return KOVAX_SUCCEEDED;
}

std::uint32_t Device::CloseDevice() {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    usb_.reset();
    return KOVAX_SUCCEEDED;
}

// Uses the endpoint's own time-out, so ReadCommand and ReadData follow in_ while WriteCommand
// follows out_. A transfer that succeeds with fewer bytes than asked answers
// KOVAX_ERROR_SHORT_TRANSFER.
std::uint32_t Device::transfer(BulkEndpoint& endpoint, std::uint8_t* data, std::uint32_t size,
                               const char* operation) {
    const host::TransferResult result =
        usb_->bulkTransfer(endpoint.address, data, size, endpoint.timeOutMs);
    endpoint.lastError = result.error;
    if (result.error != 0) {
        log(spdlog::level::warn, "{} XferData TimeOut={} LastError={}", operation,
            endpoint.timeOutMs, endpoint.lastError);
        return KOVAX_ERROR_TRANSFER;
    }
    return result.transferred == size ? KOVAX_SUCCEEDED : KOVAX_ERROR_SHORT_TRANSFER;
}

std::uint32_t Device::WriteCommand(const void* packet, std::uint32_t size) {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    // The back end never writes through an OUT buffer.
    return transfer(out_, static_cast<std::uint8_t*>(const_cast<void*>(packet)), size,
                    "Device::WriteCommand");
}

std::uint32_t Device::ReadCommand(void* packet, std::uint32_t size) {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    return transfer(in_, static_cast<std::uint8_t*>(packet), size, "Device::ReadCommand");
}

std::uint32_t Device::ReadData(void* buffer, std::uint32_t size) {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    auto* data = static_cast<std::uint8_t*>(buffer);
    if (size <= kBlockSize) {
        // A short read is never image data; a frame marker here means the
        // pipe is out of step with the caller.
        const std::uint32_t status = transfer(in_, data, size, "Device::ReadData");
        if (status != KOVAX_SUCCEEDED) {
            return status;
        }
        return beginsWithMarker(data, size) ? KOVAX_ERROR_FRAME_MARKER : KOVAX_SUCCEEDED;
    }
    // A long read must begin with a frame marker in its first block; otherwise it stops there with
    // KOVAX_ERROR_FRAME_MARKER.
    std::uint32_t status = transfer(in_, data, kBlockSize, "Device::ReadData");
    if (status != KOVAX_SUCCEEDED) {
        return status;
    }
    if (!beginsWithMarker(data, kBlockSize)) {
        return KOVAX_ERROR_FRAME_MARKER;
    }
    std::uint32_t offset = kBlockSize;
    // With size = 2*kBlockSize + 100, the first block is read above, this loop reads one more
    // block, and the last 100 bytes follow in one short transfer.
    for (std::uint32_t block = 0; block < (size - kBlockSize) / kBlockSize; ++block) {
        status = transfer(in_, data + offset, kBlockSize, "Device::ReadData");
        if (status != KOVAX_SUCCEEDED) {
            return status;
        }
        offset += kBlockSize;
    }
    if (size % kBlockSize != 0) {
        status = transfer(in_, data + offset, size % kBlockSize, "Device::ReadData");
    }
    // The status is that of the last transfer made, whether the remainder or the final full block.
    return status;
}

std::uint32_t Device::GetSingleXferTimeOut(std::uint32_t* milliseconds) const {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    *milliseconds = in_.timeOutMs;
    return KOVAX_SUCCEEDED;
}

std::uint32_t Device::SetSingleXferTimeOut(std::uint32_t milliseconds) {
    if (!usb_) {
        return KOVAX_ERROR_NOT_OPEN;
    }
    // Only the IN endpoint's time-out changes; writes keep out_'s time-out.
    in_.timeOutMs = milliseconds;
    return KOVAX_SUCCEEDED;
}

}  // namespace kovax

/*
 * Implements the USB host interface on libusb-1.0. The host lists only devices that carry a
 * vendor-specific interface, opens one by its position in that list and claims that interface. The
 * opened device runs blocking bulk transfers and hands out asynchronous bulk reads. One libusb
 * context, held by a shared pointer whose deleter calls libusb_exit, is shared by the host, every
 * device and every read, so the context outlives all of them. Asynchronous reads complete through
 * libusb event handling, which this code runs only inside wait, finish and the read's destructor.
 */
#include "host/libusb_backend.h"

#include <libusb.h>

#include <chrono>
#include <cstdlib>

namespace kovax::host {
namespace {

using Context = std::shared_ptr<libusb_context>;

// Alignment and size unit of the fallback read buffer, used when libusb gives no device memory.
constexpr std::size_t kPageSize = 4096;

// Rounds up to a multiple of unit: value 1000 with unit 512 gives 1024. A unit of 0 returns value
// unchanged.
std::size_t roundUp(std::size_t value, std::size_t unit) {
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

// The camera driver binds to a vendor-specific interface; only devices that
// carry one take part in the enumeration, so hubs and the like never get a
// device number.
int vendorInterfaceNumber(libusb_device* device) {
    // Falls back to the first configuration when the active one cannot be read. A device whose
    // descriptors cannot be read at all is left out of the enumeration.
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
        return -1;
    }
    int number = -1;
    // The first interface whose first alternate setting is vendor class wins; later interfaces are
    // not looked at.
    for (int i = 0; i < config->bNumInterfaces && number < 0; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting > 0 &&
            interface.altsetting[0].bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC) {
            number = interface.altsetting[0].bInterfaceNumber;
        }
    }
    libusb_free_config_descriptor(config);
    return number;
}

class DeviceList {
  public:
    explicit DeviceList(libusb_context* context) {
        // A negative count, which is an error, runs the loop zero times, so the filtered list is
        // empty.
        const ssize_t count = libusb_get_device_list(context, &list_);
        for (ssize_t i = 0; i < count; ++i) {
            if (vendorInterfaceNumber(list_[i]) >= 0) {
                classDevices_.push_back(list_[i]);
            }
        }
    }
    // The pointers in classDevices_ are usable only while this object lives, because freeing the
    // list with 1 also unreferences its devices.
    ~DeviceList() {
        if (list_ != nullptr) {
            libusb_free_device_list(list_, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    const std::vector<libusb_device*>& classDevices() const { return classDevices_; }

  private:
    libusb_device** list_ = nullptr;
    std::vector<libusb_device*> classDevices_;
};

// Maps an asynchronous transfer's status onto the LIBUSB_ERROR codes the synchronous calls return,
// so callers see one set of codes; a cancelled read reports LIBUSB_ERROR_INTERRUPTED.
int errorOfStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return 0;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_CANCELLED:
            return LIBUSB_ERROR_INTERRUPTED;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        default:
            return LIBUSB_ERROR_IO;
    }
}

class LibusbAsyncRead final : public AsyncRead {
  public:
    // capacity is rounded up to whole packets: 1000 bytes on a 512-byte endpoint gives 1024.
    LibusbAsyncRead(Context context, libusb_device_handle* handle, std::uint8_t endpoint,
                    std::size_t capacity, std::uint16_t packetSize)
        : context_(std::move(context)),
          handle_(handle),
          endpoint_(endpoint),
          capacity_(roundUp(capacity, packetSize)),
          transfer_(libusb_alloc_transfer(0)) {
        // Device memory lets the kernel read straight into our buffer.
        buffer_ = libusb_dev_mem_alloc(handle_, capacity_);
        // aligned_alloc needs a size that is a multiple of the alignment, hence the second
        // rounding: 1024 becomes 4096. deviceMemory_ records which allocator the destructor must
        // free with.
        if (buffer_ == nullptr) {
            deviceMemory_ = false;
            buffer_ = static_cast<std::uint8_t*>(
                std::aligned_alloc(kPageSize, roundUp(capacity_, kPageSize)));
        }
    }

    ~LibusbAsyncRead() override {
        // The completion callback points at this object, so a pending transfer must be back from
        // the kernel before anything is freed.
        if (pending_ && !cancelAndAwait()) {
            // The kernel still owns the transfer and its buffer: leaking both is
            // the only safe choice.
            return;
        }
        if (transfer_ != nullptr) {
            libusb_free_transfer(transfer_);
        }
        if (deviceMemory_) {
            libusb_dev_mem_free(handle_, buffer_, capacity_);
        } else {
            std::free(buffer_);
        }
    }

    bool valid() const { return transfer_ != nullptr && buffer_ != nullptr; }

    std::uint8_t* data() override { return buffer_; }
    std::size_t capacity() const override { return capacity_; }

    // A failed submit leaves pending_ false, so begin can be tried again; while a read is pending
    // it answers LIBUSB_ERROR_BUSY.
    int begin(std::size_t length) override {
        if (pending_) {
            return LIBUSB_ERROR_BUSY;
        }
        if (length > capacity_) {
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        // Cleared before submission because the callback only ever sets it.
        completed_ = 0;
        // The time-out of 0 means libusb never expires this read itself; wait bounds the waiting
        // instead.
        libusb_fill_bulk_transfer(transfer_, handle_, endpoint_, buffer_, static_cast<int>(length),
                                  &LibusbAsyncRead::onComplete, this, 0);
        const int rc = libusb_submit_transfer(transfer_);
        pending_ = rc == 0;
        return rc;
    }

    // With nothing pending it answers false at once. With timeoutMs 0 it answers whether the read
    // had already completed, without handling any events.
    bool wait(unsigned timeoutMs) override {
        if (!pending_) {
            return false;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (completed_ == 0) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                break;
            }
            // The time left is split into seconds and microseconds: 1500 ms left becomes 1 s and
            // 500000 µs.
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
            libusb_handle_events_timeout_completed(context_.get(), &tv, &completed_);
        }
        return completed_ != 0;
    }

    TransferResult finish() override {
        if (!pending_) {
            return {LIBUSB_ERROR_NOT_FOUND, 0};
        }
        // A read that completed just before the cancellation keeps its data.
        if (completed_ == 0 && !cancelAndAwait()) {
            return {LIBUSB_ERROR_TIMEOUT, 0};
        }
        pending_ = false;
        // The transfer is back from the kernel here, so its status and actual_length are final.
        return {errorOfStatus(transfer_->status),
                static_cast<std::size_t>(transfer_->actual_length)};
    }

  private:
    // Runs inside libusb_handle_events_timeout_completed on the thread that called wait, finish or
    // the destructor. It only sets the flag those loops watch.
    static void LIBUSB_CALL onComplete(libusb_transfer* transfer) {
        static_cast<LibusbAsyncRead*>(transfer->user_data)->completed_ = 1;
    }

    // True once the transfer is back from the kernel.
    bool cancelAndAwait() {
        libusb_cancel_transfer(transfer_);
        // Gives the cancelled transfer up to 50 rounds of 100 ms, about 5 s in all, to come back.
        for (int round = 0; round < 50 && completed_ == 0; ++round) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(context_.get(), &tv, &completed_);
        }
        return completed_ != 0;
    }

    // Shares ownership of the libusb context, so libusb_exit cannot run while this read lives.
    Context context_;
    libusb_device_handle* handle_;
    const std::uint8_t endpoint_;
    const std::size_t capacity_;
    libusb_transfer* transfer_;
    std::uint8_t* buffer_ = nullptr;
    bool deviceMemory_ = true;
    bool pending_ = false;
    int completed_ = 0;  // written by libusb's event handling, read under its event lock
};

class LibusbDevice final : public Device {
  public:
    LibusbDevice(Context context, libusb_device_handle* handle, int interfaceNumber,
                 std::vector<Endpoint> endpoints)
        : context_(std::move(context)),
          handle_(handle),
          interfaceNumber_(interfaceNumber),
          endpoints_(std::move(endpoints)) {}

    // Releases the interface claimed in LibusbHost::open before closing the handle it was claimed
    // on.
    ~LibusbDevice() override {
        libusb_release_interface(handle_, interfaceNumber_);
        libusb_close(handle_);
    }

    std::vector<Endpoint> endpoints() const override { return endpoints_; }

    TransferResult bulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                unsigned timeoutMs) override {
        int transferred = 0;
        // libusb reads a time-out of 0 as "forever".
        const unsigned timeout = timeoutMs == 0 ? 1 : timeoutMs;
        // rc is 0 or a LIBUSB_ERROR code; transferred is reported either way, so a read that timed
        // out can still have moved bytes.
        const int rc = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length),
                                            &transferred, timeout);
        return {rc, static_cast<std::size_t>(transferred)};
    }

    std::unique_ptr<AsyncRead> makeAsyncRead(std::uint8_t endpoint, std::size_t capacity) override {
        // Falls back to 512 bytes when the endpoint is not listed or reports a packet size of 0;
        // if the address is listed more than once, the last match wins.
        std::uint16_t packetSize = 512;
        for (const Endpoint& e : endpoints_) {
            if (e.address == endpoint && e.maxPacketSize != 0) {
                packetSize = e.maxPacketSize;
            }
        }
        auto read =
            std::make_unique<LibusbAsyncRead>(context_, handle_, endpoint, capacity, packetSize);
        // A failed allocation of either the transfer or the buffer gives null rather than an
        // unusable read.
        if (!read->valid()) {
            return nullptr;
        }
        return read;
    }

  private:
    Context context_;
    libusb_device_handle* handle_;
    const int interfaceNumber_;
    const std::vector<Endpoint> endpoints_;
};

EndpointType typeOf(std::uint8_t attributes) {
    // Only the transfer-type bits of bmAttributes count; the remaining value, 0, is control.
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_ENDPOINT_TRANSFER_TYPE_ISOCHRONOUS:
            return EndpointType::Isochronous;
        case LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK:
            return EndpointType::Bulk;
        case LIBUSB_ENDPOINT_TRANSFER_TYPE_INTERRUPT:
            return EndpointType::Interrupt;
        default:
            return EndpointType::Control;
    }
}

// Lists the control endpoint first, at address 0, with the device descriptor's packet size, so a
// device whose active configuration cannot be read still reports that one endpoint. Unlike
// vendorInterfaceNumber, it does not fall back to configuration 0. Only the first alternate
// setting of the matching interface contributes endpoints.
std::vector<Endpoint> endpointsOf(libusb_device* device, int interfaceNumber) {
    std::vector<Endpoint> endpoints;
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    endpoints.push_back({0, EndpointType::Control, descriptor.bMaxPacketSize0});
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) {
        return endpoints;
    }
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting == 0 ||
            interface.altsetting[0].bInterfaceNumber != interfaceNumber) {
            continue;
        }
        const libusb_interface_descriptor& alt = interface.altsetting[0];
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            // libusb_get_max_packet_size can fail with a negative code; the descriptor's
            // wMaxPacketSize is used then.
            const int packet = libusb_get_max_packet_size(device, ep.bEndpointAddress);
            endpoints.push_back(
                {ep.bEndpointAddress, typeOf(ep.bmAttributes),
                 static_cast<std::uint16_t>(packet > 0 ? packet : ep.wMaxPacketSize)});
        }
    }
    libusb_free_config_descriptor(config);
    return endpoints;
}

class LibusbHost final : public Host {
  public:
    explicit LibusbHost(Context context) : context_(std::move(context)) {}

    const char* name() const override { return "libusb"; }

    // Each call builds a fresh device list. A position here matches what open takes only as long
    // as libusb lists the same devices in the same order both times.
    std::vector<DeviceIdentity> enumerate() override {
        DeviceList list(context_.get());
        std::vector<DeviceIdentity> identities;
        for (libusb_device* device : list.classDevices()) {
            libusb_device_descriptor descriptor{};
            libusb_get_device_descriptor(device, &descriptor);
            identities.push_back({descriptor.idVendor, descriptor.idProduct});
        }
        return identities;
    }

    std::unique_ptr<Device> open(std::size_t index) override {
        DeviceList list(context_.get());
        if (index >= list.classDevices().size()) {
            return nullptr;
        }
        libusb_device* device = list.classDevices()[index];
        const int interfaceNumber = vendorInterfaceNumber(device);
        libusb_device_handle* handle = nullptr;
        if (interfaceNumber < 0 || libusb_open(device, &handle) != 0) {
            return nullptr;
        }
        // Lets libusb detach a kernel driver bound to the interface, so the claim can succeed;
        // libusb reattaches it when the interface is released.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (libusb_claim_interface(handle, interfaceNumber) != 0) {
            // On a failed claim the handle is closed here, since no LibusbDevice exists yet to
            // close it.
            libusb_close(handle);
            return nullptr;
        }
        return std::make_unique<LibusbDevice>(context_, handle, interfaceNumber,
                                              endpointsOf(device, interfaceNumber));
    }

  private:
    Context context_;
};

}  // namespace

std::shared_ptr<Host> makeLibusbHost() {
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) {
        return nullptr;
    }
    // The context is owned by a shared pointer whose deleter is libusb_exit; the host, its devices
    // and their reads each hold a copy.
    return std::make_shared<LibusbHost>(Context(raw, &libusb_exit));
}

}  // namespace kovax::host

#pragma once
// The narrow USB host interface KOVAX drives: enumerate, open by index,
// endpoints, synchronous bulk transfers with a time-out, and asynchronous bulk
// reads with begin, wait and finish. libusb implements it for real devices, the
// virtual USB camera for demos and tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kovax::host {

enum class EndpointType { Control, Isochronous, Bulk, Interrupt };

struct Endpoint {
    std::uint8_t address = 0;  // bit 7 set: IN
    EndpointType type = EndpointType::Control;
    std::uint16_t maxPacketSize = 0;

    bool isIn() const { return (address & 0x80) != 0; }
};

struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// error 0 means success; any other value is the back end's own code, logged as
// the endpoint's "LastError".
struct TransferResult {
    int error = 0;
    std::size_t transferred = 0;
};

// Error codes shared by the back ends where the meaning is the same.
inline constexpr int kErrorTimeout = -7;    // libusb's LIBUSB_ERROR_TIMEOUT
inline constexpr int kErrorNoDevice = -4;   // libusb's LIBUSB_ERROR_NO_DEVICE
inline constexpr int kErrorBusy = -6;       // libusb's LIBUSB_ERROR_BUSY
inline constexpr int kErrorInvalid = -2;    // libusb's LIBUSB_ERROR_INVALID_PARAM
inline constexpr int kErrorNoMemory = -11;  // libusb's LIBUSB_ERROR_NO_MEM

// One asynchronous bulk read together with the buffer it fills. The buffer is
// allocated once, when the object is made, and holds at least the capacity
// asked for, rounded up to whole packets.
class AsyncRead {
  public:
    virtual ~AsyncRead() = default;  // an outstanding read is cancelled and awaited

    virtual std::uint8_t* data() = 0;
    virtual std::size_t capacity() const = 0;

    // Queues a read of length bytes (at most capacity) into data(); 0 or an error.
    virtual int begin(std::size_t length) = 0;
    // True when the queued read has completed within timeoutMs.
    virtual bool wait(unsigned timeoutMs) = 0;
    // Collects the result. A read that has not completed yet is cancelled first,
    // so the buffer is never written after finish returns.
    virtual TransferResult finish() = 0;
};

class Device {
  public:
    virtual ~Device() = default;

    // Every endpoint of the device, the control endpoint included.
    virtual std::vector<Endpoint> endpoints() const = 0;
    virtual TransferResult bulkTransfer(std::uint8_t endpoint, std::uint8_t* data,
                                        std::size_t length, unsigned timeoutMs) = 0;
    // Null when the buffer cannot be allocated. The read must not outlive the device.
    virtual std::unique_ptr<AsyncRead> makeAsyncRead(std::uint8_t endpoint,
                                                     std::size_t capacity) = 0;
};

class Host {
  public:
    virtual ~Host() = default;

    // For the log: which back end this is.
    virtual const char* name() const = 0;
    // The devices of the camera driver's interface class, in a stable order;
    // a device's position is its device number.
    virtual std::vector<DeviceIdentity> enumerate() = 0;
    // Null when the device at index cannot be opened.
    virtual std::unique_ptr<Device> open(std::size_t index) = 0;
};

// The camera's identifiers on the bus. Our own values: they belong to no
// registered maker and must be replaced once the product has its own.
inline constexpr std::uint16_t kCameraVendorId = 0x3A7E;
inline constexpr std::uint16_t kCameraProductId = 0x0A01;

// The back end chosen by KOVAX_USB_BACKEND: "virtual" gives the virtual USB
// camera (a module beside KOVAX, see virtual_host_module.h), anything else (or
// nothing) libusb. Null, with the reason in *problem, when the back end cannot
// start.
std::shared_ptr<Host> makeHostFromEnvironment(std::string* problem);

}  // namespace kovax::host

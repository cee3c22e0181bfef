#pragma once
// One open USB camera: its bulk endpoints and the synchronous command and data
// transfers on them.

#include <cstdint>
#include <memory>

#include "host/usb_host.h"

namespace kovax {

class Device {
  public:
    static constexpr unsigned kDefaultTimeOutMs = 1000;
    static constexpr std::uint32_t kBlockSize = 1024;

    explicit Device(std::uint32_t deviceNumber) : deviceNumber_(deviceNumber) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the device at deviceNumber on host (re-enumerating once when the
    // first attempt fails) and takes its bulk endpoints; 9 when it is missing,
    // cannot be opened or lacks them.
    std::uint32_t Open(host::Host& host, std::uint32_t outXferSize, std::uint32_t inXferSize);
    // 10 when it was not open.
    std::uint32_t CloseDevice();
    bool IsOpen() const { return usb_ != nullptr; }
    std::uint32_t DeviceNumber() const { return deviceNumber_; }

    std::uint32_t WriteCommand(const void* packet, std::uint32_t size);
    std::uint32_t ReadCommand(void* packet, std::uint32_t size);
    std::uint32_t ReadData(void* buffer, std::uint32_t size);

    std::uint32_t GetSingleXferTimeOut(std::uint32_t* milliseconds) const;
    std::uint32_t SetSingleXferTimeOut(std::uint32_t milliseconds);

  protected:
    struct BulkEndpoint {
        std::uint8_t address = 0;
        unsigned timeOutMs = kDefaultTimeOutMs;
        std::uint32_t xferSize = 0;
        int lastError = 0;
    };

    host::Device* usb() { return usb_.get(); }
    const BulkEndpoint& inEndpoint() const { return in_; }

  private:
    // One synchronous transfer; the status of the block (0, 11 or 17).
    std::uint32_t transfer(BulkEndpoint& endpoint, std::uint8_t* data, std::uint32_t size,
                           const char* operation);

    const std::uint32_t deviceNumber_;
    std::unique_ptr<host::Device> usb_;
    BulkEndpoint in_;
    BulkEndpoint out_;
};

}  // namespace kovax

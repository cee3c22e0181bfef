#pragma once
// Shared pieces of the KOVAX tests: a captured log, a fixture that puts a
// chosen USB back end in place, and a pattern device whose frames show which
// read filled them.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "KOVAX.h"
#include "arventa/log/logger_holder.h"
#include "host/usb_host.h"
#include "virtual_usb_host.h"

namespace kovax::testing {

class MemorySink;

// A logger holder whose lines land in memory.
class CapturedLog {
  public:
    CapturedLog();
    arventa::log::LoggerHolder* holder() { return &holder_; }
    std::string text();
    bool contains(const std::string& piece) { return text().find(piece) != std::string::npos; }

  private:
    std::shared_ptr<MemorySink> sink_;
    arventa::log::LoggerHolder holder_;
};

// Initialises KOVAX with a captured log over the given back end, and undoes it.
class KovaxTest : public ::testing::Test {
  protected:
    void useHost(std::shared_ptr<host::Host> host);
    std::shared_ptr<sim::usb::VirtualUsbHost> useVirtualHost(const sim::usb::VirtualUsbConfig&);
    void TearDown() override;

    CapturedLog log_;
};

// One camera whose reads complete at once. Frame k is bytes 0xFF 0xFF followed
// by the byte value k mod 256; it counts reads begun and not yet finished.
class PatternHost final : public host::Host {
  public:
    const char* name() const override { return "pattern"; }
    std::vector<host::DeviceIdentity> enumerate() override;
    std::unique_ptr<host::Device> open(std::size_t index) override;

    int maxOutstanding() const { return maxOutstanding_.load(); }

    std::atomic<int> outstanding_{0};
    std::atomic<int> maxOutstanding_{0};
    std::atomic<std::uint32_t> frames_{0};
};

}  // namespace kovax::testing

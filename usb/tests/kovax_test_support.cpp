/*
 * Provides the tests' shared fixtures. CapturedLog sends the library's logger to an in-memory sink
 * that keeps only the message text, so tests can search it. KovaxTest installs a host in the
 * library's State and initialises the library; TearDown exits the library and drops the logger and
 * the host, so the next test starts uninitialised. PatternHost offers one camera at index 0 whose
 * asynchronous reads complete at once with a byte pattern, and it counts frames, reads in flight
 * and their peak.
 */
#include "kovax_test_support.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <cstring>
#include <mutex>

#include "kovax_state.h"

namespace kovax::testing {

// Keeps every line; readable while other threads still log.
class MemorySink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

  protected:
    // base_sink calls this under mutex_, the lock text() takes, so a reader never sees half an
    // append.
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        text_.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

  private:
    std::string text_;
};

namespace {

class PatternRead final : public host::AsyncRead {
  public:
    PatternRead(PatternHost& host, std::size_t capacity) : host_(host), buffer_(capacity) {}
    // A read destroyed before finish still leaves the in-flight count balanced.
    ~PatternRead() override {
        if (pending_) {
            --host_.outstanding_;
        }
    }
    std::uint8_t* data() override { return buffer_.data(); }
    std::size_t capacity() const override { return buffer_.size(); }
    int begin(std::size_t length) override {
        // Fills the whole length with the low byte of the frame number, then writes the 0xFF 0xFF
        // marker; frame 300, for example, fills with 44 (300 & 0xFF).
        const std::uint32_t frame = host_.frames_++;
        std::memset(buffer_.data(), int(frame & 0xFF), length);
        buffer_[0] = 0xFF;
        buffer_[1] = 0xFF;
        length_ = length;
        pending_ = true;
        const int now = ++host_.outstanding_;
        int max = host_.maxOutstanding_.load();
        // A failed compare_exchange_weak reloads max, so the loop ends once the stored peak is at
        // least now.
        while (now > max && !host_.maxOutstanding_.compare_exchange_weak(max, now)) {
        }
        return 0;
    }
    // Returns at once: a begun read counts as complete, whatever the time-out.
    bool wait(unsigned) override { return pending_; }
    host::TransferResult finish() override {
        if (!pending_) {
            // finish without a pending begin reports kErrorInvalid and leaves the counts alone.
            return {host::kErrorInvalid, 0};
        }
        pending_ = false;
        --host_.outstanding_;
        return {0, length_};
    }

  private:
    PatternHost& host_;
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
    bool pending_ = false;
};

class PatternDevice final : public host::Device {
  public:
    explicit PatternDevice(PatternHost& host) : host_(host) {}
    std::vector<host::Endpoint> endpoints() const override {
        return {{0x00, host::EndpointType::Control, 64},
                {0x82, host::EndpointType::Bulk, 512},
                {0x02, host::EndpointType::Bulk, 512}};
    }
    host::TransferResult bulkTransfer(std::uint8_t, std::uint8_t*, std::size_t length,
                                      unsigned) override {
        // Reports every byte as transferred without touching the buffer, so a command succeeds and
        // a reply keeps whatever the caller's buffer held.
        return {0, length};
    }
    std::unique_ptr<host::AsyncRead> makeAsyncRead(std::uint8_t, std::size_t capacity) override {
        return std::make_unique<PatternRead>(host_, capacity);
    }

  private:
    PatternHost& host_;
};

}  // namespace

CapturedLog::CapturedLog() : sink_(std::make_shared<MemorySink>()) {
    auto logger = std::make_shared<spdlog::logger>("kovax-test", sink_);
    logger->set_level(spdlog::level::trace);
    // Only the message text is logged, so contains() can match whole log lines.
    logger->set_pattern("%v");
    holder_.logger.store(logger);
    holder_.enabled = true;
}

std::string CapturedLog::text() {
    return sink_->text();
}

void KovaxTest::useHost(std::shared_ptr<host::Host> host) {
    State::instance().setHost(std::move(host));
    ASSERT_EQ(IInitialize(log_.holder()), KOVAX_SUCCEEDED);
}

std::shared_ptr<sim::usb::VirtualUsbHost> KovaxTest::useVirtualHost(
    const sim::usb::VirtualUsbConfig& config) {
    auto host = std::make_shared<sim::usb::VirtualUsbHost>(config);
    useHost(host);
    return host;
}

void KovaxTest::TearDown() {
    // The library exits before its host is dropped.
    IExit();
    ISetLogger(nullptr);
    State::instance().setHost(nullptr);
}

std::vector<host::DeviceIdentity> PatternHost::enumerate() {
    return {{host::kCameraVendorId, host::kCameraProductId}};
}

std::unique_ptr<host::Device> PatternHost::open(std::size_t index) {
    // Only index 0 opens; every other index gives nullptr.
    return index == 0 ? std::make_unique<PatternDevice>(*this) : nullptr;
}

}  // namespace kovax::testing

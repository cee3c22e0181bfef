/*
 * Redirects the library's shared log holder to an in-memory sink for the lifetime of one object.
 * The constructor saves the holder's current logger and enabled flag, then installs a trace-level
 * logger writing to MemorySink; the destructor puts the saved pair back. Queries copy the whole
 * captured text under the sink's mutex, so each sees a consistent snapshot.
 */
#pragma once
// Points the library's log at memory for one test, at every level. The text
// may be read while other threads still write.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>

#include "torlan_log.h"

class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<MemorySink>()) {
        auto& holder = TORLAN::logHolder();
        previous_ = holder.logger.load();
        previousEnabled_ = holder.enabled.load();
        // Each record becomes level name, a tab, then the message, so tests can match text such as
        // "debug" followed by a tab and the message.
        sink_->set_pattern("%l\t%v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        holder.logger.store(logger);
        holder.enabled.store(true);
    }
    ~LogCapture() {
        auto& holder = TORLAN::logHolder();
        holder.logger.store(previous_);
        holder.enabled.store(previousEnabled_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return sink_->text(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    std::size_t count(const std::string& part) const {
        const std::string all = text();
        std::size_t n = 0;
        // Restarting one past each hit counts overlapping matches: "aa" in "aaa" counts 2.
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    void clear() { sink_->clear(); }

  private:
    class MemorySink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::string text() {
            std::lock_guard lock(this->mutex_);
            return text_;
        }
        void clear() {
            std::lock_guard lock(this->mutex_);
            text_.clear();
        }

      protected:
        // base_sink calls this with mutex_ already held, so the append needs no lock of its own.
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            this->formatter_->format(message, formatted);
            text_.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

      private:
        std::string text_;
    };

    std::shared_ptr<MemorySink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
    bool previousEnabled_ = false;
};

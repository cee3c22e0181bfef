#pragma once
// Points the library's log at memory for one test, at every level.

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "torlan_log.h"

class LogCapture {
  public:
    LogCapture() {
        auto& holder = TORLAN::logHolder();
        previous_ = holder.logger.load();
        previousEnabled_ = holder.enabled.load();
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l\t%v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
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

    std::string text() const { return stream_.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    std::size_t count(const std::string& part) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    void clear() { stream_.str({}); }

  private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> previous_;
    bool previousEnabled_ = false;
};

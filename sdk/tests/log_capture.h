#pragma once
// A logger holder whose lines land in a list, for tests of what code logs.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arventa/log/logger_holder.h"

namespace hvx::test {

class LineSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines.emplace_back(fmt::format("{}|{}", spdlog::level::to_string_view(msg.level),
                                       fmt::string_view(msg.payload.data(), msg.payload.size())));
    }
    void flush_() override {}
};

// Lines come out as "level|message", level by its printed name.
struct CapturingHolder {
    std::shared_ptr<LineSink> sink = std::make_shared<LineSink>();
    arventa::log::LoggerHolder holder;
    CapturingHolder() {
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::trace);
        holder.logger.store(logger);
        holder.enabled = true;
    }
    const std::vector<std::string>& lines() const { return sink->lines; }
};

}  // namespace hvx::test

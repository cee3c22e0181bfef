/*
 * Writes formatted log lines to a file named after the local date of each message, and moves to a
 * numbered continuation file when the size limit is passed. The constructor reopens today's newest
 * continuation, sets the first rotation point and prunes old dated files. sink_it_ formats a
 * message, then switches to a new daily file, to the next continuation, or to neither, and writes
 * the line. base_sink calls sink_it_ and flush_ under its mutex, so the file, size and index are
 * only touched there or in the constructor.
 */
#pragma once
// A file sink that rotates both daily and by size: one file per local date
// ("stem_YYYYMMDD.ext"), continued in numbered files ("stem_YYYYMMDD(n).ext")
// when a size limit is passed, pruned of files older than the days to keep.
// Rotation follows the time stamp of each message, not the wall clock, so a
// file's name always matches the lines in it.

#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spdlog::sinks {

struct daily_rotating_filename_calculator {
    // Index 0 is the plain daily name; later indexes add "(n)" before the extension.
    static filename_t calc_filename(const filename_t& base_filename, const std::tm& date,
                                    std::size_t index) {
        // The stem keeps any directory part, so "logs/app.log" with index 2 gives
        // "logs/app_YYYYMMDD(2).log".
        auto [stem, ext] = details::file_helper::split_by_extension(base_filename);
        if (index == 0) {
            return fmt::format("{}_{:04d}{:02d}{:02d}{}", stem, date.tm_year + 1900,
                               date.tm_mon + 1, date.tm_mday, ext);
        }
        return fmt::format("{}_{:04d}{:02d}{:02d}({}){}", stem, date.tm_year + 1900,
                           date.tm_mon + 1, date.tm_mday, index, ext);
    }
};

template <class Mutex, class FileNameCalc = daily_rotating_filename_calculator>
class daily_rotating_file_sink final : public base_sink<Mutex> {
  public:
    // days_to_keep 0 keeps everything; max_size 0 never rotates by size;
    // buffer_size 0 leaves the C library's default stream buffer. now is the
    // construction time (tests choose it).
    daily_rotating_file_sink(filename_t base_filename, int rotation_hour, int rotation_minute,
                             std::size_t max_size, std::uint16_t days_to_keep,
                             std::size_t buffer_size = 0, bool truncate = false,
                             log_clock::time_point now = log_clock::now())
        : base_filename_(std::move(base_filename)),
          rotation_h_(rotation_hour),
          rotation_m_(rotation_minute),
          max_size_(max_size),
          days_to_keep_(days_to_keep),
          buffer_size_(buffer_size) {
        if (rotation_hour < 0 || rotation_hour > 23 || rotation_minute < 0 ||
            rotation_minute > 59) {
            throw_spdlog_ex("daily_file_sink: Invalid rotation time in ctor");
        }
        const std::tm today = local_tm(now);
        // Probes "(1)", "(2)", … until one is missing. If "(1)" and "(2)" exist, first_free ends
        // at 3 and index_ is 2, so logging appends to "(2)". If "(1)" is absent, index_ is 0 and
        // the plain daily name is used.
        std::size_t first_free = 1;
        while (
            names_existing_file(FileNameCalc::calc_filename(base_filename_, today, first_free))) {
            ++first_free;
        }
        index_ = first_free - 1;
        open(FileNameCalc::calc_filename(base_filename_, today, index_), truncate);
        // Counts the bytes already in a reopened file, so the size limit covers the whole file and
        // not just this run's lines.
        size_ = current_file_size();
        rotation_tp_ = next_rotation_tp(now);
        if (days_to_keep_ != 0) {
            prune(now);
        }
    }

    ~daily_rotating_file_sink() override { close(); }

    filename_t filename() {
        // filename_ changes inside sink_it_ under this same mutex, so it is read under it too.
        std::lock_guard<Mutex> lock(base_sink<Mutex>::mutex_);
        return filename_;
    }

  protected:
    void sink_it_(const details::log_msg& msg) override {
        memory_buf_t formatted;
        base_sink<Mutex>::formatter_->format(msg, formatted);
        const std::size_t length = formatted.size();
        // The new line is counted before the check, so a line that would push the file past
        // max_size goes into the next file.
        size_ += length;
        // A date change wins over a size change and resets the numbering to 0. The next rotation
        // point is taken from the message's own time.
        if (msg.time >= rotation_tp_) {
            index_ = 0;
            size_ = length;
            close();
            open(FileNameCalc::calc_filename(base_filename_, local_tm(msg.time), 0), false);
            rotation_tp_ = next_rotation_tp(msg.time);
        } else if (max_size_ != 0 && size_ > max_size_) {
            ++index_;
            size_ = length;
            close();
            open(FileNameCalc::calc_filename(base_filename_, local_tm(msg.time), index_), false);
        }
        if (std::fwrite(formatted.data(), 1, length, file_) != length) {
            throw_spdlog_ex("Failed writing to file " + details::os::filename_to_str(filename_),
                            errno);
        }
    }

    void flush_() override {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }

  private:
    static std::tm local_tm(log_clock::time_point tp) {
        return details::os::localtime(log_clock::to_time_t(tp));
    }

    // A status error counts as no file. A directory with the name does not count as a taken index.
    static bool names_existing_file(const filename_t& name) {
        std::error_code ec;
        const auto status = std::filesystem::status(name, ec);
        return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
    }

    // tm_isdst -1 lets mktime work out daylight saving itself. mktime also normalises out-of-range
    // fields, which prune relies on when the day of the month goes to zero or below.
    log_clock::time_point at_rotation_time(std::tm date) const {
        date.tm_hour = rotation_h_;
        date.tm_min = rotation_m_;
        date.tm_sec = 0;
        date.tm_isdst = -1;
        return log_clock::from_time_t(std::mktime(&date));
    }

    // With rotation at 00:00 and now at 14:30, today's 00:00 has already passed, so the answer is
    // 24 hours later.
    log_clock::time_point next_rotation_tp(log_clock::time_point now) const {
        const auto rotation_time = at_rotation_time(local_tm(now));
        return now < rotation_time ? rotation_time : rotation_time + std::chrono::hours(24);
    }

    void open(const filename_t& name, bool truncate) {
        const filename_t mode = truncate ? SPDLOG_FILENAME_T("wb") : SPDLOG_FILENAME_T("ab");
        details::os::create_dir(details::os::dir_name(name));
        // Makes five attempts, 10 ms apart, and then throws with the last errno.
        for (int tries = 0; tries < open_tries_; ++tries) {
            if (!details::os::fopen_s(&file_, name, mode)) {
                if (buffer_size_ != 0) {
                    buffer_.resize(buffer_size_);
                    // The buffer is a member because the stream keeps using it until fclose.
                    // Resizing to the same size keeps its storage.
                    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
                }
                filename_ = name;
                return;
            }
            details::os::sleep_for_millis(open_interval_ms_);
        }
        throw_spdlog_ex(
            "Failed opening file " + details::os::filename_to_str(name) + " for writing", errno);
    }

    void close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

    std::size_t current_file_size() const { return details::os::filesize(file_); }

    // Deletes files dated before the first of the last days_to_keep days.
    void prune(log_clock::time_point now) {
        std::tm oldest_kept = local_tm(now);
        // With days_to_keep 3 and today the 1st, tm_mday becomes -1, which mktime turns into the
        // day before yesterday.
        oldest_kept.tm_mday -= days_to_keep_ - 1;
        const auto limit = at_rotation_time(oldest_kept);
        const std::filesystem::path dir = std::filesystem::path(filename_).parent_path();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.is_directory(ec)) {
                continue;
            }
            const std::string path = entry.path().string();
            // Any non-directory in the directory whose name has eight digits after its last
            // underscore is judged by that date, whatever its stem.
            const auto underscore = path.rfind('_');
            if (underscore == std::string::npos || path.size() - underscore - 1 < 8) {
                continue;
            }
            std::tm date{};
            if (!parse_date(path.substr(underscore + 1, 8), date)) {
                continue;
            }
            // Both sides are set to the rotation time of their day, so only the dates are
            // compared.
            if (at_rotation_time(date) < limit) {
                std::filesystem::remove(entry.path(), ec);
            }
        }
    }

    // Accepts only eight digits forming a real calendar date. A "0230" month and day is rejected,
    // and "0229" is accepted only when the year is divisible by 4 but not by 100, or by 400.
    static bool parse_date(const std::string& digits, std::tm& date) {
        for (char c : digits) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        const int year = std::stoi(digits.substr(0, 4));
        const int month = std::stoi(digits.substr(4, 2));
        const int day = std::stoi(digits.substr(6, 2));
        if (year < 1900 || month < 1 || month > 12 || day < 1) {
            return false;
        }
        static constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (day > days_in_month[month - 1] + (month == 2 && leap ? 1 : 0)) {
            return false;
        }
        date.tm_year = year - 1900;
        date.tm_mon = month - 1;
        date.tm_mday = day;
        return true;
    }

    static constexpr int open_tries_ = 5;
    static constexpr unsigned open_interval_ms_ = 10;

    const filename_t base_filename_;
    const int rotation_h_;
    const int rotation_m_;
    const std::size_t max_size_;
    const std::uint16_t days_to_keep_;
    const std::size_t buffer_size_;
    std::vector<char> buffer_;
    std::FILE* file_ = nullptr;
    filename_t filename_;
    std::size_t size_ = 0;
    // 0 is the plain daily file; n is the "(n)" continuation.
    std::size_t index_ = 0;
    // The first message time at or after this point starts a new daily file.
    log_clock::time_point rotation_tp_;
};

using daily_rotating_file_sink_mt = daily_rotating_file_sink<std::mutex>;
using daily_rotating_file_sink_st = daily_rotating_file_sink<details::null_mutex>;

}  // namespace spdlog::sinks

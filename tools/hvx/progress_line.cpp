#include "progress_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/terminal.h"

namespace hvx {

namespace {
constexpr int kBarWidth = 30;
}

ProgressLine::ProgressLine() : enabled_(platform::standardErrorIsTerminal()) {}

ProgressLine::~ProgressLine() {
    if (drawn_) {
        std::fputc('\n', stderr);
    }
}

void ProgressLine::show(double fraction, const std::string& text) {
    if (!enabled_) {
        return;
    }
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kBarWidth + 0.5);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // "\r" back to the start, "\x1b[K" clears what a longer line left behind.
    std::fprintf(stderr, "\r[%s] %s\x1b[K", bar.c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace hvx

#pragma once
// A one-line progress bar on standard error, redrawn in place; silent when
// standard error is not a terminal.

#include <cstdint>
#include <string>

namespace hvx {

class ProgressLine {
  public:
    ProgressLine();
    ~ProgressLine();  // ends the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // fraction 0..1 fills the bar; text follows it.
    void show(double fraction, const std::string& text);

  private:
    bool enabled_;
    bool drawn_ = false;
};

}  // namespace hvx

// Test helper: a private virtual X display for windowed tests.
#pragma once

#include <string>

// Starts Xvfb on a free display number and points DISPLAY at it; stops it when destroyed.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  int pid_ = -1;
  bool had_display_ = false;
  std::string previous_display_;
  std::string display_;
  std::string error_;
};

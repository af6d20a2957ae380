// The headless backend: a virtual millisecond clock that advances only when the engine sleeps,
// dialogs answered by a fixed policy and logged to standard error. Fully deterministic.
#pragma once

#include "platform/platform.h"

struct HeadlessOptions {
  uint32_t start_ms = 0;  // virtual clock at creation
  int dialog_answer = 0;  // DialogResult every dialog returns; 0 = its default button
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(const HeadlessOptions& options = {});

  uint32_t NowMs() override { return clock_ms_; }
  void SleepMs(uint32_t ms) override { clock_ms_ += ms; }
  void SetFineTimer(bool fine) override { fine_timer_ = fine; }
  int ShowMessageBox(const MessageBoxSpec& spec) override;
  void RunErrorDialog(const ErrorDialogSpec& spec, void (*edit_pressed)(void*),
                      void* context) override;
  // Headless runs open no editors: there is no associated program and nothing is started.
  std::string AssociatedProgram(std::string_view) override { return {}; }
  bool StartProcess(const std::string&, const std::vector<std::string>&) override { return false; }

  // Test access: the dialogs shown so far (caption and text, Shift-JIS) and the timer state.
  struct ShownDialog {
    std::string caption;
    std::string text;
  };
  const std::vector<ShownDialog>& shown_dialogs() const { return shown_dialogs_; }
  bool fine_timer() const { return fine_timer_; }
  void AdvanceClock(uint32_t ms) { clock_ms_ += ms; }

 private:
  HeadlessOptions options_;
  uint32_t clock_ms_;  // virtual time, wraps like the real clock
  bool fine_timer_ = false;
  std::vector<ShownDialog> shown_dialogs_;
};

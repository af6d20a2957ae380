// Headless backend: virtual time and logged, policy-answered dialogs.
#include "platform/headless/headless.h"

HeadlessPlatform::HeadlessPlatform(const HeadlessOptions& options)
    : options_(options), clock_ms_(options.start_ms) {}

namespace {

// The DialogResult of button index i of a button set.
int ButtonResult(MessageBoxButtons buttons, int i) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return kDialogOk;
    case MessageBoxButtons::kOkCancel:
      return i == 0 ? kDialogOk : kDialogCancel;
    case MessageBoxButtons::kYesNo:
      return i == 0 ? kDialogYes : kDialogNo;
    case MessageBoxButtons::kYesNoCancel:
      return i == 0 ? kDialogYes : (i == 1 ? kDialogNo : kDialogCancel);
  }
  return kDialogOk;
}

}  // namespace

int HeadlessPlatform::ShowMessageBox(const MessageBoxSpec& spec) {
  LogDialogText(spec.caption, spec.text);
  shown_dialogs_.push_back({spec.caption, spec.text});
  if (options_.dialog_answer != 0) return options_.dialog_answer;
  return ButtonResult(spec.buttons, spec.default_button);
}

void HeadlessPlatform::RunErrorDialog(const ErrorDialogSpec& spec, void (*)(void*), void*) {
  // Nobody presses Edit in a headless run: the dialog is logged and Quit is taken.
  LogDialogText(spec.title, spec.text);
  shown_dialogs_.push_back({spec.title, spec.text});
}

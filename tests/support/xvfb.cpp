// Test helper: Xvfb started with -displayfd, which reports the display number it chose.
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  // Only the read end is marked close-on-exec, so Xvfb inherits just the write end whose number it
  // is given after -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> storage = {"Xvfb",        "-displayfd", fd_text, "-screen", "0",
                                      "1024x768x24", "-nolisten",  "tcp",   "-noreset"};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copy of the write end so that a read sees end-of-file once Xvfb exits or
  // closes it without writing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    error_ = "Xvfb could not be started (scripts/setup.sh installs it)";
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each byte may wait up to 10 seconds; a timeout, poll error, end-of-file or newline ends the
  // number.
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  // pid_ is already set here, so the destructor still stops the server even though ok() is false.
  if (number.empty()) {
    error_ = "Xvfb did not report its display";
    return;
  }
  display_ = ":" + number;
  if (const char* previous = std::getenv("DISPLAY")) {
    had_display_ = true;
    previous_display_ = previous;
  }
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  // A non-empty display_ means DISPLAY was overwritten, so only then is the earlier value put back
  // or removed.
  if (!display_.empty()) {
    had_display_ ? setenv("DISPLAY", previous_display_.c_str(), 1) : unsetenv("DISPLAY");
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child after SIGTERM.
    waitpid(pid_, nullptr, 0);
  }
}

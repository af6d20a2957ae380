// POSIX pieces shared by the backends: processes, shared memory, the local clock, instance locks
// (lock files) with the activation channel (abstract-namespace datagram sockets), the XDG folders
// and the output of helper programs. Internal to platform/: each backend's Platform calls them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

// The running program's file (/proc/self/exe), or empty.
std::string RunningProgramHost();

// Processes started with an argument vector (never a shell); the Platform calls of the same
// meaning (StartProcess, StartWatchedProcess, WaitForProcess, ReleaseProcess).
bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args);
ProcessHandle StartChildProcess(const std::string& program, const std::vector<std::string>& args);
bool WaitForChildProcess(ProcessHandle process, uint32_t timeout_ms);
void ReleaseChildProcess(ProcessHandle process);

// Named blocks through shm_open (Platform::CreateSharedMemory, ReleaseSharedMemory).
bool CreateSharedBlock(const std::string& name, size_t size, SharedMemory& out);
void ReleaseSharedBlock(SharedMemory& block);

// The host clock's local date and time (localtime_r: the time zone of the environment).
LocalDateTime HostLocalTime();

// Named locks as lock files under the user's runtime folder, and the channel through which a
// second instance asks the first to raise its window.
class PosixInstances {
 public:
  PosixInstances() = default;
  ~PosixInstances();
  PosixInstances(const PosixInstances&) = delete;
  PosixInstances& operator=(const PosixInstances&) = delete;

  LockResult Acquire(const std::string& name, LockHandle& out);
  void Release(LockHandle lock);
  // Binds the activation channel of name (once per name).
  void Listen(const std::string& name);
  // Sends an activation request to the instance listening under name; true when one listens.
  static bool Activate(const std::string& name);
  // Drains waiting requests; true when at least one arrived.
  bool TakeActivationRequests();

 private:
  std::vector<int> listeners_;
  std::vector<std::string> listened_names_;
};

// The folder that holds the lock files ($XDG_RUNTIME_DIR/vornik, else /tmp/vornik-UID).
std::string LockFolderHost();

// The XDG data home and documents folders (host paths without a trailing "/"), read from the
// environment and user-dirs.dirs without starting any program.
std::string XdgFolderHost(SpecialFolder folder);

// A fault a test injects into WriteFileSafely, to prove that the old file survives every way the
// write can go wrong.
struct FileWriteFault {
  enum class Kind : uint8_t {
    kNone,
    kFailAfterBytes,  // the write fails with error_number once after_bytes are written
    kFailFlush,       // flushing the new file to the disk fails with error_number
    kFailRename,      // renaming it over the old name fails with error_number
    kKillAfterBytes,  // the process is killed once after_bytes are written
  };
  Kind kind = Kind::kNone;
  uint64_t after_bytes = 0;
  int error_number = 0;
};

// The POSIX form of Platform::WriteFileSafely, with a fault for tests.
bool WriteFileSafely(const std::string& host_path, std::span<const std::span<const uint8_t>> pieces,
                     FileWriteError& error, const FileWriteFault& fault = {});

// Runs program with args, waits at most timeout_ms and returns what it wrote to standard output
// (empty on failure).
std::string CaptureProgramOutput(const std::string& program, const std::vector<std::string>& args,
                                 uint32_t timeout_ms);

// The program a desktop entry runs (the first word of its Exec line), searched in the XDG
// application folders; empty when unknown.
std::string DesktopEntryProgram(const std::string& desktop_id);

// The associated program of a file through xdg-mime; empty when unknown.
std::string XdgAssociatedProgram(const std::string& host_path);

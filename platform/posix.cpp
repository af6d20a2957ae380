// POSIX implementations of the platform services that do not depend on the windowing backend:
// processes, shared memory, instance locks, user folders, the executable's path, the local clock.
#include "platform/posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

// Passed to every spawn so that each child starts with this process's current environment.
extern char** environ;

namespace {

// 64-bit FNV-1a: turns a lock name (any bytes) into a file or socket name.
uint64_t NameHash(const std::string& name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The result is the prefix followed by the hash as 16 hex digits, for example "lock-" plus 16
// digits, which is 21 characters; the 64-byte buffer leaves room for prefixes of up to 47
// characters.
std::string HexName(const char* prefix, const std::string& name) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%016llx", prefix,
                static_cast<unsigned long long>(NameHash(name)));
  return buffer;
}

// Fills an abstract-namespace address (leading NUL, no file) for the activation channel.
socklen_t ActivationAddress(const std::string& name, sockaddr_un& address) {
  // Zeroing leaves sun_path[0] as NUL, which places the name in the abstract namespace, so no
  // socket file is created or left behind.
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string id = HexName("vornik-activate-", name);
  // The name is copied after the leading NUL without a terminator; its end is given by the length
  // returned below.
  std::memcpy(address.sun_path + 1, id.data(), id.size());
  // Abstract names are matched on exactly this many bytes, so Listen and Activate must both build
  // the address here. With the 16-character prefix and 16 hex digits, the length is the sun_path
  // offset plus 33.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());
}

// argv for posix_spawn: program first, then args; the vector owns the strings.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& args,
                                  std::vector<std::string>& storage) {
  // The argv pointers point into these strings, so storage must outlive argv and must not change
  // after they are taken.
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  // posix_spawn needs argv to end with a null pointer.
  argv.push_back(nullptr);
  return argv;
}

// Starts program; a name without "/" is looked up in PATH. Returns the pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const posix_spawn_file_actions_t* actions) {
  if (program.empty()) return -1;
  std::vector<std::string> storage;
  std::vector<char*> argv = ArgumentVector(program, args, storage);
  pid_t pid = -1;
  // The program string is also passed as argv[0]. posix_spawnp searches PATH, while posix_spawn
  // takes the path as given, relative to the working folder.
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
  // Both calls return an error number rather than setting errno, so any nonzero result becomes -1.
  return rc == 0 ? pid : -1;
}

std::string HomeHost() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

// strerror_r comes in two forms: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] std::string StrerrorText(const char* text, const char*) {
  return text;
}
// Only one overload is ever called, chosen by the return type of the strerror_r the C library
// declares; [[maybe_unused]] keeps the other quiet.
[[maybe_unused]] std::string StrerrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

// Always returns false, so callers can end with "return FailWrite(...)".
bool FailWrite(FileWriteError& error, int number) {
  char buffer[256] = {};
  error.number = number;
  error.text = StrerrorText(strerror_r(number, buffer, sizeof buffer), buffer);
  return false;
}

// Writes bytes whole, retrying interrupted and partial writes; the fault may cut the file short
// after its byte count. False with *number set on failure.
bool WriteAll(int fd, std::span<const uint8_t> bytes, uint64_t& written,
              const FileWriteFault& fault, int* number) {
  using Kind = FileWriteFault::Kind;
  // "written" is shared by reference across every piece of one save, so after_bytes counts bytes
  // of the whole file, not of one piece.
  bool cut = fault.kind == Kind::kFailAfterBytes || fault.kind == Kind::kKillAfterBytes;
  while (!bytes.empty()) {
    size_t n = bytes.size();
    if (cut) {
      if (written >= fault.after_bytes) {
        // SIGKILL cannot be caught, so the process dies with a partial temporary file and the old
        // file untouched, as in a crash.
        if (fault.kind == Kind::kKillAfterBytes) raise(SIGKILL);
        *number = fault.error_number;
        return false;
      }
      // Clamps the write so it stops exactly at the fault point. With after_bytes 100, written 60
      // and an 80-byte piece, 40 bytes are written; on the next pass written is 100 and the write
      // fails.
      n = static_cast<size_t>(std::min<uint64_t>(n, fault.after_bytes - written));
    }
    ssize_t r = write(fd, bytes.data(), n);
    if (r < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress; it is reported as ENOSPC so the loop cannot spin
    // forever.
    if (r <= 0) {
      *number = r < 0 ? errno : ENOSPC;
      return false;
    }
    written += static_cast<uint64_t>(r);
    // Partial writes are resumed from the first unwritten byte.
    bytes = bytes.subspan(static_cast<size_t>(r));
  }
  return true;
}

// Creates a new file in dir for the replacement of base: a hidden name that no other writer
// uses, opened exclusively. -1 with errno set on failure.
int CreateReplacement(const std::string& dir, const std::string& base, std::string* path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    // Two 32-bit random values give 16 hex digits. For "/home/a/notes.txt" the path becomes
    // "/home/a/.notes.txt." plus those digits plus ".tmp".
    std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", random(), random());
    *path = dir + "/." + base + suffix;
    // O_EXCL fails with EEXIST on any existing name, so another writer's file is never opened.
    // Mode 0666 is reduced by the umask.
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Success, or any error other than a name collision, ends the search with errno as open left
    // it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Flushes a folder's entries to the disk. File systems that cannot flush a folder count as done.
bool FlushFolder(const std::string& dir, int* number) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *number = errno;
    return false;
  }
  // Opening read-only is enough for fsync. EINVAL and ENOTSUP mean the file system cannot flush a
  // folder.
  bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  // errno is saved before close, which could overwrite it.
  if (!ok) *number = errno;
  close(fd);
  return ok;
}

std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  // An empty or all-whitespace text yields an empty string.
  if (a == std::string::npos) return {};
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

}  // namespace

// --- processes, shared memory, the local clock ----------------------------------------------

std::string RunningProgramHost() {
  char buffer[4096];
  // readlink does not add a terminator, so the length it returns sizes the string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = Spawn(program, args, nullptr);
  if (pid < 0) return false;
  // Nobody waits for a program started this way: a detached thread collects its exit status so
  // that it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

ProcessHandle StartChildProcess(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = Spawn(program, args, nullptr);
  return pid < 0 ? kNoProcess : static_cast<ProcessHandle>(pid);
}

bool WaitForChildProcess(ProcessHandle process, uint32_t timeout_ms) {
  // kNoProcess counts as already ended.
  if (process == kNoProcess) return true;
  // Each pass sleeps about 1 ms, so the pass count stands for milliseconds. With timeout 0, one
  // check is made before giving up.
  for (uint32_t waited = 0;; ++waited) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    pid_t r = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
    // Collected now, or collected by an earlier call (ECHILD): either way it has ended.
    if (r == static_cast<pid_t>(process) || (r < 0 && errno != EINTR)) return true;
    if (waited >= timeout_ms) return false;
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void ReleaseChildProcess(ProcessHandle process) {
  if (process == kNoProcess) return;
  pid_t pid = static_cast<pid_t>(process);
  // A result of 0 means the child is still running, so a detached thread reaps it later. Otherwise
  // this call has reaped it already, or it was collected earlier.
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

namespace {

// The block names are fixed (the link program opens them by name), so two engines linking at once
// would share one block and wipe or unlink each other's. Each name is held under an exclusive
// lock from creation to release: a second engine waits until the first has let its block go.
int LockBlockName(const std::string& name) {
  std::string path = LockFolderHost() + "/" + HexName("block-", name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Blocks until the other holder releases the name; only interruption by a signal is retried.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  // The descriptor holds the lock until UnlockBlockName closes it.
  return fd;
}

void UnlockBlockName(int fd) {
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace

bool CreateSharedBlock(const std::string& name, size_t size, SharedMemory& out) {
  // Cleared first, so any failure leaves an empty block that ReleaseSharedBlock ignores.
  out = SharedMemory{};
  if (size == 0) return false;
  // Taken before shm_open, so a second creator of the same name waits here.
  int lock = LockBlockName(name);
  if (lock < 0) return false;
  // Without O_EXCL, a leftover block of this name is reused; ftruncate resizes it and the memset
  // below clears it.
  int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  void* data = MAP_FAILED;
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  // The mapping stays valid after the descriptor is closed.
  if (fd >= 0) close(fd);
  if (data == MAP_FAILED) {
    // The name is removed only when this call opened it.
    if (fd >= 0) shm_unlink(name.c_str());
    UnlockBlockName(lock);
    return false;
  }
  std::memset(data, 0, size);
  out.data = static_cast<uint8_t*>(data);
  out.size = size;
  out.name = name;
  // The lock descriptor lives in the block until ReleaseSharedBlock.
  out.lock = lock;
  return true;
}

void ReleaseSharedBlock(SharedMemory& block) {
  // Released blocks are reset below, so a second release does nothing.
  if (block.data != nullptr) {
    munmap(block.data, block.size);
    // The name is unlinked before unlocking, so a waiting creator starts a fresh block.
    shm_unlink(block.name.c_str());
    UnlockBlockName(block.lock);
  }
  block = SharedMemory{};
}

// --- files ------------------------------------------------------------------------------------

bool WriteFileSafely(const std::string& host_path, std::span<const std::span<const uint8_t>> pieces,
                     FileWriteError& error, const FileWriteFault& fault) {
  using Kind = FileWriteFault::Kind;
  error = FileWriteError{};
  // For "notes.txt", dir is "." and base is "notes.txt". For "/x", dir is "/". For "a/b/", base is
  // empty and the write fails with EISDIR.
  size_t slash = host_path.rfind('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : host_path.substr(0, slash);
  std::string base = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  if (base.empty()) return FailWrite(error, EISDIR);
  std::string temp;
  // The temporary file sits in the target's folder, so the rename stays within one file system.
  int fd = CreateReplacement(dir, base, &temp);
  if (fd < 0) return FailWrite(error, errno);
  // The new file takes the old one's permissions; a new save gets the usual ones (umask).
  struct stat old_state;
  // Masking with 07777 copies the permission, setuid, setgid and sticky bits but not the file
  // type. stat follows a symlink to its target.
  if (stat(host_path.c_str(), &old_state) == 0) fchmod(fd, old_state.st_mode & 07777);
  int number = 0;
  uint64_t written = 0;
  bool ok = true;
  for (std::span<const uint8_t> piece : pieces) {
    ok = WriteAll(fd, piece, written, fault, &number);
    if (!ok) break;
  }
  // Dying after a complete write but before the flush and rename leaves the old file in place.
  if (ok && fault.kind == Kind::kKillAfterBytes) raise(SIGKILL);
  // The data reaches the disk before the rename makes the name point at it.
  if (ok && (fault.kind == Kind::kFailFlush || fsync(fd) != 0)) {
    number = fault.kind == Kind::kFailFlush ? fault.error_number : errno;
    ok = false;
  }
  // A close error counts only when nothing failed before, so the first error number is the one
  // reported.
  if (close(fd) != 0 && ok) {
    number = errno;
    ok = false;
  }
  // rename replaces the old name in one step: readers see either the old file or the new one.
  if (ok && (fault.kind == Kind::kFailRename || rename(temp.c_str(), host_path.c_str()) != 0)) {
    number = fault.kind == Kind::kFailRename ? fault.error_number : errno;
    ok = false;
  }
  if (!ok) {
    // Every failure before the rename removes the temporary file and leaves the old file as it
    // was.
    unlink(temp.c_str());
    return FailWrite(error, number);
  }
  // The new content is in place; only its survival of a power cut depends on the folder.
  if (!FlushFolder(dir, &number)) return FailWrite(error, number);
  return true;
}

LocalDateTime HostLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // localtime_r uses the environment's time zone and does not share a static result between
  // threads.
  localtime_r(&now.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets. Milliseconds come from
  // nanoseconds, for example 123456789 ns gives 123.
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday,        local.tm_wday,
                       local.tm_hour,        local.tm_min,
                       local.tm_sec,         static_cast<int32_t>(now.tv_nsec / 1000000)};
}

// --- instance locks and activation ------------------------------------------------------------

std::string LockFolderHost() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder is used. The fallback under /tmp carries the user id, so
  // different users get different folders.
  std::string folder = (runtime != nullptr && runtime[0] == '/')
                           ? std::string(runtime) + "/vornik"
                           : "/tmp/vornik-" + std::to_string(getuid());
  // The result is ignored; on later calls the folder already exists. Mode 0700 is reduced by the
  // umask.
  mkdir(folder.c_str(), 0700);
  return folder;
}

PosixInstances::~PosixInstances() {
  // Closing the last descriptor frees each abstract name, so another process can listen under it.
  for (int fd : listeners_) close(fd);
}

LockResult PosixInstances::Acquire(const std::string& name, LockHandle& out) {
  out = kNoLock;
  std::string path = LockFolderHost() + "/" + HexName("lock-", name);
  // The lock file is created if needed and never deleted; only the flock on it matters.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return LockResult::kFailed;
  // LOCK_NB fails at once with EWOULDBLOCK when another open file holds the lock. The system drops
  // the lock when its holder's descriptor is closed, including at process exit.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? LockResult::kHeldElsewhere : LockResult::kFailed;
  }
  // For example, descriptor 5 becomes handle 6, and Release subtracts the 1 again.
  out = static_cast<LockHandle>(fd) + 1;  // +1 keeps 0 free for "none"
  return LockResult::kTaken;
}

void PosixInstances::Release(LockHandle lock) {
  if (lock == kNoLock) return;
  int fd = static_cast<int>(lock - 1);
  flock(fd, LOCK_UN);
  close(fd);
}

void PosixInstances::Listen(const std::string& name) {
  // A name bound once is skipped, so repeated calls create no second socket.
  for (const std::string& known : listened_names_) {
    if (known == name) return;
  }
  // Non-blocking, so TakeActivationRequests stops at an empty queue.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address;
  socklen_t length = ActivationAddress(name, address);
  // Binding fails when the name is already bound elsewhere; this process then gets no listener for
  // it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return;
  }
  listeners_.push_back(fd);
  listened_names_.push_back(name);
}

bool PosixInstances::Activate(const std::string& name) {
  // An unbound socket sends one datagram. With no listener, sendto fails and the result is false.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length = ActivationAddress(name, address);
  // Only the 5 letters are sent, without the terminating NUL.
  static constexpr char kRequest[] = "raise";
  ssize_t sent = sendto(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&address), length);
  close(fd);
  return sent == static_cast<ssize_t>(sizeof kRequest - 1);
}

bool PosixInstances::TakeActivationRequests() {
  bool any = false;
  // Each socket is read until recv fails on an empty queue. The content is not checked, so any
  // datagram counts, and longer ones are cut to 16 bytes.
  for (int fd : listeners_) {
    char buffer[16];
    while (recv(fd, buffer, sizeof buffer, 0) >= 0) any = true;
  }
  return any;
}

// --- folders and helper programs ----------------------------------------------------------------

std::string XdgFolderHost(SpecialFolder folder) {
  std::string home = HomeHost();
  // Only an absolute XDG_DATA_HOME is used; without HOME, the result is empty.
  if (folder == SpecialFolder::kAppData) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return data;
    return home.empty() ? std::string() : home + "/.local/share";
  }
  // Documents: XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/..." or an absolute path).
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string config_home =
      (config != nullptr && config[0] == '/') ? std::string(config) : home + "/.config";
  // A missing file fails the stream, skips the loop and leads to the default below.
  std::ifstream dirs(config_home + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    line = Trim(line);
    static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // After trimming, the key must start the line.
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // For example, "$HOME/Docs" becomes "/home/a/Docs" when HOME is "/home/a".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A value that is not absolute is skipped, and later lines are still tried.
    if (!value.empty() && value.front() == '/') return value;
  }
  return home.empty() ? std::string() : home + "/Documents";
}

std::string CaptureProgramOutput(const std::string& program, const std::vector<std::string>& args,
                                 uint32_t timeout_ms) {
  int pipe_fds[2];
  // Both ends are close-on-exec. The dup2 in the child gives standard output a copy without that
  // flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  // The child's error output is discarded, so only standard output is captured.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = Spawn(program, args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read reports end of file once the child closes its
  // output.
  close(pipe_fds[1]);
  std::string output;
  if (pid >= 0) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      // Elapsed milliseconds on the monotonic clock, which ignores changes to the wall clock.
      int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      // On timeout the child is killed and any partial output is thrown away, so callers see the
      // empty result of a failure.
      if (spent >= timeout_ms) {
        kill(pid, SIGKILL);
        output.clear();
        break;
      }
      pollfd p{pipe_fds[0], POLLIN, 0};
      // Waits only for the time left: with timeout 3000 and 1200 spent, at most 1800 ms. A timeout
      // or interruption loops back to the time check.
      if (poll(&p, 1, static_cast<int>(timeout_ms - spent)) <= 0) continue;
      char buffer[512];
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
      // Reading stops once more than 64 KiB have been collected.
      if (output.size() > 65536) break;
    }
    // The child is reaped on every path.
    waitpid(pid, nullptr, 0);
  }
  close(pipe_fds[0]);
  return output;
}

std::string DesktopEntryProgram(const std::string& desktop_id) {
  // Ids containing "/" are refused, so lookups stay inside the applications folders.
  if (desktop_id.empty() || desktop_id.find('/') != std::string::npos) return {};
  std::vector<std::string> roots;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The user's data home comes first, so the user's entries are found before system ones.
  roots.push_back((data_home != nullptr && data_home[0] == '/') ? std::string(data_home)
                                                                : HomeHost() + "/.local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs =
      (data_dirs != nullptr && data_dirs[0] != '\0') ? data_dirs : "/usr/local/share:/usr/share";
  // Splits on ":" and skips empty parts, so "a::b" gives "a" and "b". Setting start past the end
  // stops the loop after the last part.
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) roots.push_back(dir);
    start = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
  }
  for (const std::string& root : roots) {
    std::ifstream entry(root + "/applications/" + desktop_id);
    std::string line;
    bool in_main_group = false;
    while (std::getline(entry, line)) {
      line = Trim(line);
      // Only keys inside the [Desktop Entry] group count; any other group header ends it.
      if (!line.empty() && line.front() == '[') in_main_group = line == "[Desktop Entry]";
      if (!in_main_group || line.compare(0, 5, "Exec=") != 0) continue;
      std::string exec = Trim(line.substr(5));
      // A quoted program is returned without its quotes; an unmatched quote gives an empty result.
      if (!exec.empty() && exec.front() == '"') {
        size_t close_quote = exec.find('"', 1);
        return close_quote == std::string::npos ? std::string() : exec.substr(1, close_quote - 1);
      }
      // Everything before the first space, so "gimp %U" gives "gimp". The first matching Exec line
      // decides, and later folders are not searched.
      return exec.substr(0, exec.find(' '));
    }
  }
  return {};
}

std::string XdgAssociatedProgram(const std::string& host_path) {
  // Each helper call may take up to 3 seconds, and the MIME type is whatever the first query
  // prints.
  std::string type = Trim(CaptureProgramOutput("xdg-mime", {"query", "filetype", host_path}, 3000));
  if (type.empty()) return {};
  std::string desktop = Trim(CaptureProgramOutput("xdg-mime", {"query", "default", type}, 3000));
  // The default may be a list separated by ";", and only its first desktop id is used.
  return DesktopEntryProgram(desktop.substr(0, desktop.find(';')));
}

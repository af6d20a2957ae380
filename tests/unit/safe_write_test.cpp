// The platform's safe whole-file write: whatever goes wrong part way (a failed write, flush or
// rename, a killed process, a really full disk), the old file stays byte for byte as it was and a
// later write works.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/posix.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;
using Kind = FileWriteFault::Kind;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as no bytes.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Byte i is seed + 31 * i cut to 8 bits (seed 1 gives 1, 32, 63, ...), so different seeds give
// contents that can be told apart.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31);
  return b;
}

// Writes bytes as two pieces (the split shows that pieces follow each other).
bool Write(const fs::path& path, const Bytes& bytes, FileWriteError& error,
           const FileWriteFault& fault = {}) {
  // The first piece gets the lower half: 10000 bytes split into 5000 and 5000, and 3000 into 1500
  // and 1500.
  size_t half = bytes.size() / 2;
  std::span<const uint8_t> pieces[] = {std::span(bytes).first(half),
                                       std::span(bytes).subspan(half)};
  return WriteFileSafely(path.string(), pieces, error, fault);
}

// Counts only the entries directly in dir; a temporary file left next to the target would push the
// count above 1.
size_t EntryCount(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SafeWrite, ReplacesAndCreatesKeepingPermissions) {
  ScratchDir dir;
  fs::path path = dir.path() / "a.sd";
  FileWriteError error;
  Bytes first = Pattern(5000, 1);
  ASSERT_TRUE(Write(path, first, error)) << error.text;
  EXPECT_EQ(ReadAll(path), first);
  // Owner read-write and group read; the replacing write below must keep exactly these.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Bytes second = Pattern(100, 2);
  ASSERT_TRUE(Write(path, second, error)) << error.text;
  EXPECT_EQ(ReadAll(path), second);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(EntryCount(dir.path()), 1u) << "nothing left beside it";
  // The parent folder does not exist, so the write fails with ENOENT and a message text.
  EXPECT_FALSE(Write(dir.path() / "missing" / "b.sd", second, error));
  EXPECT_EQ(error.number, ENOENT);
  EXPECT_FALSE(error.text.empty());
}

TEST(SafeWrite, EveryFailureLeavesTheOldFile) {
  struct Case {
    const char* what;
    FileWriteFault fault;
  };
  // Each attempt is 10000 bytes in two 5000-byte pieces, so failing after 7000 bytes hits the
  // second piece and failing after 0 comes before any byte.
  const Case cases[] = {
      {"disk full at the start", {Kind::kFailAfterBytes, 0, ENOSPC}},
      {"disk full in the second piece", {Kind::kFailAfterBytes, 7000, ENOSPC}},
      {"write error", {Kind::kFailAfterBytes, 100, EIO}},
      {"flush fails", {Kind::kFailFlush, 0, EIO}},
      {"rename fails", {Kind::kFailRename, 0, EACCES}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    fs::path path = dir.path() / "a.sd";
    Bytes old = Pattern(3000, 7);
    FileWriteError error;
    ASSERT_TRUE(Write(path, old, error));
    Bytes attempt = Pattern(10000, 9);
    EXPECT_FALSE(Write(path, attempt, error, c.fault)) << c.what;
    // The reported error number is the one the fault injected.
    EXPECT_EQ(error.number, c.fault.error_number) << c.what;
    EXPECT_EQ(ReadAll(path), old) << c.what;
    EXPECT_EQ(EntryCount(dir.path()), 1u) << c.what << ": the new file is removed";
    // A new file that fails never appears.
    EXPECT_FALSE(Write(dir.path() / "new.sd", attempt, error, c.fault)) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "new.sd")) << c.what;
    // A plain write after the failure must succeed, so nothing the failed write left behind may
    // block it.
    Bytes next = Pattern(10000, 11);
    ASSERT_TRUE(Write(path, next, error)) << c.what;
    EXPECT_EQ(ReadAll(path), next) << c.what;
  }
}

TEST(SafeWrite, AProcessKilledPartWayLeavesTheOldFile) {
  ScratchDir dir;
  fs::path path = dir.path() / "a.sd";
  Bytes old = Pattern(3000, 3);
  FileWriteError error;
  ASSERT_TRUE(Write(path, old, error));
  // 4000 falls in the first 5000-byte piece. 20000 lies past the 10000 bytes written, yet the
  // child must still die by SIGKILL.
  for (uint64_t after : {uint64_t{0}, uint64_t{4000}, uint64_t{20000}}) {
    // Forked so the kill ends only the child; the parent then checks the file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileWriteError ignored;
      Write(path, Pattern(10000, 5), ignored, {Kind::kKillAfterBytes, after, 0});
      _exit(0);  // not reached: the write kills the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << after;
    EXPECT_EQ(ReadAll(path), old) << after;
  }
  // The dead writers' files do not stand in the way of the next one.
  Bytes next = Pattern(10000, 13);
  ASSERT_TRUE(Write(path, next, error)) << error.text;
  EXPECT_EQ(ReadAll(path), next);
}

// Runs in a child process: a 64 KiB memory file system mounted in a mount namespace of its own,
// filled up, then written to. Returns "" when all went as it should, "skip" where namespaces are
// not allowed, else what went wrong.
std::string FullDiskInChild(const fs::path& mount_point) {
  // Read before unshare: in a new user namespace the ids read as unmapped until the maps below are
  // written.
  uid_t uid = getuid();
  gid_t gid = getgid();
  // An unprivileged process can create a mount namespace only together with a new user namespace;
  // a refusal means the host does not allow this.
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip";
  auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
  // "deny" must be written to setgroups before an unprivileged process may write gid_map.
  put("/proc/self/setgroups", "deny");
  // Maps id 0 inside the namespace to the caller's own id, one id only, which grants the rights
  // mount needs there.
  put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  // Making every mount private first keeps the tmpfs from showing outside this namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    return "skip";
  }
  fs::path path = mount_point / "a.sd";
  Bytes old = Pattern(20000, 1);
  FileWriteError error;
  // 20000 bytes fit on the 64 KiB disk with room to spare.
  if (!Write(path, old, error)) return "old file: " + error.text;
  // Fill the rest of the disk.
  {
    std::ofstream filler(mount_point / "filler", std::ios::binary);
    Bytes block(4096, 0xee);
    // Writes 4096-byte blocks until the stream fails, which happens once the disk is full.
    while (filler.write(reinterpret_cast<const char*>(block.data()), block.size())) {
    }
  }
  if (Write(path, Pattern(30000, 2), error)) return "a write to a full disk succeeded";
  if (error.number != ENOSPC) return "error " + std::to_string(error.number) + ", not ENOSPC";
  if (ReadAll(path) != old) return "the old file changed";
  // Two entries are expected, a.sd and the filler; a third one would be left over from the failed
  // write.
  if (EntryCount(mount_point) != 2) return "the new file was left behind";
  // Removing the filler frees space so the later 30000-byte write can fit.
  fs::remove(mount_point / "filler");
  Bytes next = Pattern(30000, 3);
  if (!Write(path, next, error)) return "the later write failed: " + error.text;
  if (ReadAll(path) != next) return "the later write wrote other bytes";
  return "";
}

TEST(SafeWrite, ARealFullDiskLeavesTheOldFile) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "disk");
  int report[2];
  // The child reports through the pipe because its namespaces and mount must not touch this
  // process.
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string result = FullDiskInChild(dir.path() / "disk");
    (void)!write(report[1], result.data(), result.size());
    _exit(0);
  }
  // Closing the write end here lets read see end of file once the child exits.
  close(report[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<size_t>(n));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that died by a signal or exited with a nonzero status fails here, whatever it
  // reported.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // "skip" from the child means the namespaces were refused.
  if (result == "skip") GTEST_SKIP() << "user and mount namespaces are not allowed here";
  EXPECT_EQ(result, "");
}

}  // namespace

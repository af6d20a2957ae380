// vornikc on the compiler link, with this test playing the engine's part: it creates the control
// block, starts the link program the way the engine does (argument "kq", from the game folder),
// creates the data block when the compiler announces its files, and reads them back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/bytes.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

extern char** environ;

namespace {

// Blocks of this test run only: other runs on the machine use the plain names.
std::string Suffix() {
  return "-test" + std::to_string(getpid());
}
std::string ControlName() {
  return "/VORNIKCompilerFileMapObject" + Suffix();
}
std::string DataName() {
  return "/VORNIKCompilerFileMapObject2" + Suffix();
}

// A shared block created by the test, removed with the object.
class Block {
 public:
  Block(const std::string& name, size_t size) : name_(name), size_(size) {
    int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
      void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) data_ = static_cast<uint8_t*>(p);
    }
    close(fd);
    if (data_) std::memset(data_, 0, size);
  }
  ~Block() {
    if (data_) munmap(data_, size_);
    shm_unlink(name_.c_str());
  }
  uint8_t* data() const { return data_; }
  std::atomic_ref<uint32_t> Word(size_t offset) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset));
  }

 private:
  std::string name_;
  size_t size_;
  uint8_t* data_ = nullptr;
};

// Starts program with args in folder dir, its standard error going to err_path.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::filesystem::path& dir, const std::filesystem::path& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class VornikcLink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNIK_LINK_SUFFIX", Suffix().c_str(), 1);
    std::filesystem::path link = dir_.path() / "system" / "DEZez" / "DEZez";
    ASSERT_EQ(Finish(Start(VORNIKC_BIN, {"--install-link", dir_.path().string()}, dir_.path(),
                           dir_.path() / "install.err")),
              0);
    ASSERT_TRUE(std::filesystem::exists(link));
    ASSERT_EQ(std::filesystem::file_size(link), std::filesystem::file_size(VORNIKC_BIN));
    link_ = link.string();
  }

  void TearDown() override { unsetenv("VORNIK_LINK_SUFFIX"); }

  ScratchDir dir_;
  std::string link_;
};

TEST_F(VornikcLink, HandsTheCompiledFilesToTheEngine) {
  dir_.Write("project.cfg", "title = Link\nwidth = 320\nheight = 240\nlanguage = en\n");
  dir_.Write("vornik.cfg", "script_key = 0x11223344\n");
  dir_.Write("main.vks", "include \"b.vks\"\n> hello\ncall b\n");
  dir_.Write("b.vks", "*b\n  return\n");

  Block control(ControlName(), 512);
  ASSERT_NE(control.data(), nullptr);
  control.Word(128).store(555);
  pid_t pid = Start(link_, {"kq"}, dir_.path(), dir_.path() / "link.err");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return control.Word(0).load() == 1; })) << "no ready flag";
  uint32_t count = control.Word(16).load();
  uint32_t size = control.Word(20).load();
  EXPECT_EQ(control.Word(12).load(), 1u);  // compiled
  Block data(DataName(), size);
  ASSERT_NE(data.data(), nullptr);
  control.Word(4).store(1);
  EXPECT_EQ(Finish(pid), 0) << vmtest::ReadFileText(dir_.path() / "link.err");

  std::map<std::string, std::vector<uint8_t>> files;
  ByteReader r(std::span<const uint8_t>(data.data(), size));
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name_length, length;
    std::span<const uint8_t> name, bytes;
    ASSERT_TRUE(r.U32(name_length) && r.Bytes(name_length, name) && r.U32(length) &&
                r.Bytes(length, bytes));
    ASSERT_EQ(name.back(), 0);
    files[std::string(name.begin(), name.end() - 1)].assign(bytes.begin(), bytes.end());
  }
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(files.size(), 9u);  // kqc, kqt, kqt_list, two bodies, kqv, kql, kqe, kqcfg
  ASSERT_TRUE(files.count("kqbin\\kqt00001.kbn"));
  // The same files as a release build writes to disk.
  ASSERT_EQ(
      Finish(Start(VORNIKC_BIN, {dir_.path().string()}, dir_.path(), dir_.path() / "build.err")),
      0);
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string disk = vmtest::ReadFileText(dir_.path() / path);
    EXPECT_EQ(disk, std::string(bytes.begin(), bytes.end())) << name;
  }
  const std::vector<uint8_t>& cfg = files["kqbin\\kqcfg.kbn"];
  EXPECT_EQ(LoadLe32(&cfg[16]), 320u);
}

TEST_F(VornikcLink, CompileErrorsEndTheLinkWithTheirMessage) {
  dir_.Write("main.vks", "*SYSTEM_START\n  wiat 3\n");
  Block control(ControlName(), 512);
  ASSERT_NE(control.data(), nullptr);
  control.Word(128).store(555);
  int status = Finish(Start(link_, {"kq"}, dir_.path(), dir_.path() / "link.err"));
  EXPECT_EQ(status, 1);
  // It never announced data: the engine ends its start-up.
  EXPECT_EQ(control.Word(0).load(), 0u);
  std::string err = vmtest::ReadFileText(dir_.path() / "link.err");
  EXPECT_NE(err.find("main.vks:2:3: error: unknown command 'wiat'"), std::string::npos) << err;
}

}  // namespace

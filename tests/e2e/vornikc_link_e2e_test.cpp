// vornikc on the compiler link, with this test playing the engine's part: it creates the control
// block, starts the link program the way the engine does (argument "kq", from the game folder)
// and reads back the files the compiler announced. The data block is made beforehand, larger than
// any of these projects needs, with its flag already up: the compiler then finds its answer at
// once and the test only waits for it to end. (The engine's own waiting side runs in every test
// that plays a project through the link.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/bytes.h"
#include "support/project_files.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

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

// Runs program with args from folder dir, as the engine starts the link program.
ProgramRun RunIn(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
  CurrentDirGuard guard(dir);
  return RunProgram(argv);
}

// Room for every project of these tests.
constexpr size_t kDataRoom = 1 << 20;

class VornikcLink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORNIK_LINK_SUFFIX", Suffix().c_str(), 1);
    std::filesystem::path link = dir_.path() / "system" / "DEZez" / "DEZez";
    ProgramRun install = RunIn(dir_.path(), {VORNIKC_BIN, "--install-link", dir_.path().string()});
    ASSERT_EQ(install.status, 0) << install.err;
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
  Block data(DataName(), kDataRoom);
  ASSERT_NE(data.data(), nullptr);
  control.Word(4).store(1);  // the data block exists
  ProgramRun link = RunIn(dir_.path(), {link_, "kq"});
  EXPECT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(control.Word(0).load(), 1u) << "the ready flag";
  EXPECT_EQ(control.Word(12).load(), 1u);  // compiled
  uint32_t count = control.Word(16).load();
  uint32_t size = control.Word(20).load();
  ASSERT_LE(size, kDataRoom);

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
  ProgramRun build = RunIn(dir_.path(), {VORNIKC_BIN, dir_.path().string()});
  ASSERT_EQ(build.status, 0) << build.err;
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
  ProgramRun link = RunIn(dir_.path(), {link_, "kq"});
  EXPECT_EQ(link.status, 1);
  // It never announced data: the engine ends its start-up.
  EXPECT_EQ(control.Word(0).load(), 0u);
  EXPECT_NE(link.err.find("main.vks:2:3: error: unknown command 'wiat'"), std::string::npos)
      << link.err;
}

}  // namespace

// The compiler link, compiler side: this side writes the ready flag, the result, the file count
// and the data size into the engine's control block (its layout is the engine's, in
// devtools/devtools.h) and waits for the engine's "data block created" flag.
#include "tools/vornikc/link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devtools/devtools.h"
#include "tools/vornikc/project.h"

namespace vornikc {
namespace {

// How long the engine may take to create the data block.
constexpr int kAnswerTimeoutMs = 60000;

// A block the engine created, mapped for reading and writing; unmapped when it goes.
class Mapping {
 public:
  Mapping(const std::string& name, size_t size) : size_(size) {
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) data_ = static_cast<uint8_t*>(p);
  }
  ~Mapping() {
    if (data_) munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  uint8_t* data() const { return data_; }
  // The other process reads and writes these words while this one runs.
  std::atomic_ref<uint32_t> Word(size_t offset) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset));
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
};

// The block names, with the suffix that VORNIK_LINK_SUFFIX gives (letters, digits, '-' and '_',
// at most 32): test runs on one machine use their own blocks through it.
std::string BlockName(const char* base) {
  const char* suffix = std::getenv("VORNIK_LINK_SUFFIX");
  std::string name = base;
  if (suffix == nullptr) return name;
  std::string s = suffix;
  bool plain = s.size() <= 32;
  for (char c : s)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  return plain ? name + s : name;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

}  // namespace

std::vector<uint8_t> LinkDataBlock(const kbn::ProjectFiles& files) {
  std::vector<uint8_t> data;
  for (const auto& [name, bytes] : files.files) {
    Put32(data, static_cast<uint32_t>(name.size() + 1));
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0);
    Put32(data, static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return data;
}

int ServeCompilerLink(const std::filesystem::path& game_dir) {
  Mapping control(BlockName(kLinkControlName), kLinkControlSize);
  if (control.data() == nullptr || control.Word(kLinkVersionAt).load() != kLinkVersion) {
    std::fprintf(stderr, "vornikc: no engine is waiting on the compiler link\n");
    return 3;
  }
  Diagnostics diags;
  kbn::ProjectFiles files;
  BuildOptions options;
  bool ok = BuildProject(game_dir, options, diags, &files);
  std::fputs(diags.Format().c_str(), stderr);
  if (!ok) {
    // Ending without announcing data ends the engine's start-up; the messages above say why.
    std::fprintf(stderr, "vornikc: compilation failed with %d error%s\n", diags.error_count(),
                 diags.error_count() == 1 ? "" : "s");
    return 1;
  }
  std::vector<uint8_t> data = LinkDataBlock(files);
  control.Word(kLinkFileCount).store(static_cast<uint32_t>(files.files.size()));
  control.Word(kLinkDataSize).store(static_cast<uint32_t>(data.size()));
  control.Word(kLinkResult).store(1);
  control.Word(kLinkReady).store(1, std::memory_order_release);
  for (int waited = 0; control.Word(kLinkDataCreated).load(std::memory_order_acquire) != 1;) {
    if (waited >= kAnswerTimeoutMs) {
      std::fprintf(stderr, "vornikc: the engine did not answer on the compiler link\n");
      return 3;
    }
    SleepMs(1);
    ++waited;
  }
  Mapping block(BlockName(kLinkDataName), data.empty() ? 16 : data.size());
  if (block.data() == nullptr) {
    std::fprintf(stderr, "vornikc: cannot open the engine's data block\n");
    return 3;
  }
  std::memcpy(block.data(), data.data(), data.size());
  return 0;
}

// The file of the running program: argv0 itself when it names a path, else the first match on
// the PATH.
std::filesystem::path RunningProgram(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  std::error_code ec;
  if (name.find('/') != std::string::npos) return std::filesystem::canonical(name, ec);
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (!name.empty() && access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::canonical(candidate, ec);
    }
    start = end + 1;
  }
  return {};
}

bool InstallLink(const char* argv0, const std::filesystem::path& game_dir, std::string* message) {
  std::error_code ec;
  std::filesystem::path self = RunningProgram(argv0);
  if (self.empty()) {
    *message = "cannot find the running vornikc";
    return false;
  }
  std::filesystem::path folder = game_dir / "system" / "DEZez";
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path target = folder / "DEZez";
  if (!ec) {
    std::filesystem::copy_file(self, target, std::filesystem::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    *message = "cannot install " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace vornikc

// linkstub: plays the compiler's part of the compiler link for tests. Installed as
// system/DEZez/DEZez in a game folder and started by the engine with the argument "kq", it reads
// linkstub.txt beside itself:
//
//   result N             the result it reports (default 1 = compiled)
//   end-before-ready     end without ever announcing data
//   file NAME PATH       hand over the file at PATH (relative to the game folder) as NAME
//   folder PATH          the folder it writes back (default: leave the engine's folder)
//
// Exit status: 0 after a hand-over, 2 for bad use, 3 when the engine does not answer.
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/devtools.h"

namespace {

struct HandOver {
  std::string name;
  std::vector<char> bytes;
};

uint8_t* Map(const char* name, size_t size) {
  int fd = shm_open(name, O_RDWR, 0);
  if (fd < 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

std::atomic_ref<uint32_t> Word(uint8_t* block, size_t offset) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "kq") != 0) {
    std::fprintf(stderr, "linkstub: expected the single argument kq\n");
    return 2;
  }
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::ifstream config(self.parent_path() / "linkstub.txt");
  uint32_t result = 1;
  bool end_before_ready = false;
  std::string folder;
  std::vector<HandOver> files;
  std::string line;
  while (std::getline(config, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "result") {
      words >> result;
    } else if (key == "end-before-ready") {
      end_before_ready = true;
    } else if (key == "folder") {
      words >> folder;
    } else if (key == "file") {
      HandOver h;
      std::string path;
      words >> h.name >> path;
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "linkstub: cannot read %s\n", path.c_str());
        return 2;
      }
      h.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      files.push_back(std::move(h));
    }
  }
  if (end_before_ready) return 0;

  uint8_t* control = Map(kLinkControlName, kLinkControlSize);
  if (control == nullptr || Word(control, kLinkVersionAt).load() != kLinkVersion) {
    std::fprintf(stderr, "linkstub: no engine control block\n");
    return 2;
  }
  std::vector<uint8_t> data;
  for (const HandOver& h : files) {
    Put32(data, static_cast<uint32_t>(h.name.size() + 1));
    data.insert(data.end(), h.name.begin(), h.name.end());
    data.push_back(0);
    Put32(data, static_cast<uint32_t>(h.bytes.size()));
    data.insert(data.end(), h.bytes.begin(), h.bytes.end());
  }
  Word(control, kLinkFileCount).store(static_cast<uint32_t>(files.size()));
  Word(control, kLinkDataSize).store(static_cast<uint32_t>(data.size()));
  Word(control, kLinkReady).store(1, std::memory_order_release);

  // The engine creates the data block and says so.
  int waited = 0;
  while (Word(control, kLinkDataCreated).load(std::memory_order_acquire) != 1) {
    if (++waited > 10000) return 3;
    SleepMs(1);
  }
  size_t size = data.empty() ? 16 : data.size();
  uint8_t* block = Map(kLinkDataName, size);
  if (block == nullptr) return 3;
  if (!data.empty()) std::memcpy(block, data.data(), data.size());
  if (!folder.empty()) {
    std::memset(control + kLinkFolder, 0, kLinkControlSize - kLinkFolder);
    std::memcpy(control + kLinkFolder, folder.data(),
                std::min<size_t>(folder.size(), kLinkControlSize - kLinkFolder - 1));
  }
  Word(control, kLinkResult).store(result, std::memory_order_release);
  return 0;
}

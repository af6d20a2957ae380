// Little-endian reading over a bounds-checked cursor and checked size arithmetic: every parser of
// outside data (kbn files, packs, images, sounds, saves) reads through these, never by casting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A read cursor over bytes it does not own. Every read checks the remaining length; a read past
// the end fails (returns false or nullopt) and leaves the cursor where it was.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  const uint8_t* data() const { return bytes_.data(); }
  const uint8_t* here() const { return bytes_.data() + pos_; }

  bool Seek(size_t pos) {
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) {
    return Fixed(&v, 1, [](const uint8_t* p) { return p[0]; });
  }
  bool U16(uint16_t& v) { return Fixed(&v, 2, LoadLe16); }
  bool U32(uint32_t& v) { return Fixed(&v, 4, LoadLe32); }
  bool U64(uint64_t& v) { return Fixed(&v, 8, LoadLe64); }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool I64(int64_t& v) {
    uint64_t u;
    if (!U64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
  }
  // A view of the next n bytes, advancing past them.
  bool Bytes(size_t n, std::span<const uint8_t>& out) {
    if (n > remaining()) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // A NUL-terminated text starting here; the cursor moves past the NUL. Fails without a NUL.
  bool CString(std::string_view& out) {
    const void* nul = std::memchr(here(), 0, remaining());
    if (nul == nullptr) return false;
    size_t n = static_cast<const uint8_t*>(nul) - here();
    out = std::string_view(reinterpret_cast<const char*>(here()), n);
    pos_ += n + 1;
    return true;
  }

 private:
  template <typename T, typename Load>
  bool Fixed(T* v, size_t n, Load load) {
    if (n > remaining()) return false;
    *v = static_cast<T>(load(here()));
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Size arithmetic that refuses to wrap: every buffer size is computed through these before
// allocating.
inline std::optional<size_t> CheckedMul(size_t a, size_t b) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<size_t> CheckedAdd(size_t a, size_t b) {
  size_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// The layout of kqbin\kqcfg.kbn, the compiled project configuration, shared by the engine's
// reader, the file writers and the tests that make damaged copies: every field's offset, the
// extension preference entries and the title's limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kqcfg {

inline constexpr std::string_view kFileName = "kqbin\\kqcfg.kbn";

// Offsets of the fields: little-endian signed 32-bit numbers unless said otherwise.
inline constexpr size_t kTag = 0;  // 16 bytes naming the format, not read
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kWidth = 16;  // main window client size; 0 x 0 is the desktop's
inline constexpr size_t kHeight = 20;
inline constexpr size_t kShowAtFirstFrame = 24;
inline constexpr size_t kExtensionPrefs = 28;   // bytes: image entries, then sound entries, zeros
inline constexpr size_t kFrameWorkerMode = 40;  // 0 or 1
inline constexpr size_t kDebugMode = 44;
inline constexpr size_t kSoundMode = 48;  // 0 off, 1 on if possible, 2 required
inline constexpr size_t kWindowOptionA = 52;
inline constexpr size_t kWindowOptionB = 56;
inline constexpr size_t kStoredUnused = 60;        // kept, not used
inline constexpr size_t kLooseFirstUnpacked = 64;  // loose files before packs when not packed
inline constexpr size_t kLooseFirstPacked = 68;    // ... when packed
inline constexpr size_t kTitleLength = 76;         // unsigned 16-bit
inline constexpr size_t kTitle = 78;               // the title's bytes (Shift-JIS) follow
inline constexpr uint16_t kMaxTitle = 128;         // bytes

// The window sizes the engine accepts (besides 0 x 0).
inline constexpr int32_t kMinWindowWidth = 128;
inline constexpr int32_t kMinWindowHeight = 16;
inline constexpr int32_t kMaxWindowSide = 8192;

// The extension preference bytes: kImagePrefCount image entries, then kSoundPrefCount sound
// entries, the rest zero. An entry e appends kImageExtensions[e] (kSoundExtensions[e]) to a name
// given without extension; 0 appends nothing, so the name is looked up as it stands.
inline constexpr size_t kExtensionPrefsSize = 12;
inline constexpr size_t kImagePrefCount = 7;
inline constexpr size_t kSoundPrefCount = 2;
inline constexpr std::array<std::string_view, 7> kImageExtensions = {"",     ".png", ".bmp", ".jpg",
                                                                     ".gif", ".psb", ".webp"};
inline constexpr std::array<std::string_view, 3> kSoundExtensions = {"", ".ogg", ".wav"};
// What the compiler writes unless a project says otherwise: every image type in that order, Ogg
// before WAVE.
inline constexpr std::array<uint8_t, kExtensionPrefsSize> kDefaultExtensionPrefs = {
    1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};

static_assert(kImagePrefCount + kSoundPrefCount <= kExtensionPrefsSize);
static_assert(kExtensionPrefs + kExtensionPrefsSize <= kFrameWorkerMode);

}  // namespace kqcfg

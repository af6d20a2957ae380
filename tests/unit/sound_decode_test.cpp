// The sound decoders against independent ones: PCM WAVE (ALSA's samples, sox files with extra,
// odd-sized and reordered chunks) equals sox's decode; the codings converted through libsndfile
// are within 1 LSB of sox; Ogg Vorbis equals oggdec. Malformed WAVE headers, chained Ogg and a
// damaged Ogg page give their numbered refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio/ogg.h"
#include "audio/wave.h"
#include "core/bytes.h"
#include "support/image_tools.h"
#include "support/sound_tools.h"
#include "support/test_engine.h"

namespace {

// 16-bit samples of a plain PCM WAVE's data as the mixer reads them (8-bit measured from 128).
std::vector<int16_t> PlainSamples(std::span<const uint8_t> file, const WaveFile& w) {
  // 8-bit data is unsigned: byte 0 gives -32768 and 255 gives (255 - 128) x 256 = 32512; 16-bit
  // data is read as little-endian pairs, and an odd last byte is dropped by the i + 1 bound.
  std::vector<int16_t> out;
  const uint8_t* p = file.data() + w.data_offset;
  if (w.bits == 8) {
    for (size_t i = 0; i < w.data_size; ++i)
      out.push_back(static_cast<int16_t>((p[i] - 128) * 256));
  } else {
    for (size_t i = 0; i + 1 < w.data_size; i += 2) {
      out.push_back(static_cast<int16_t>(LoadLe16(p + i)));
    }
  }
  return out;
}

std::vector<int16_t> Samples16(const std::vector<uint8_t>& pcm) {
  // size / 2 drops an odd trailing byte.
  std::vector<int16_t> out(pcm.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(LoadLe16(&pcm[2 * i]));
  return out;
}

// A chunk: its tag, size field and body (padded to an even size).
void AppendChunk(std::vector<uint8_t>& file, const char* tag, std::span<const uint8_t> body,
                 uint32_t size_field) {
  // The size field is written apart from the body's length so callers can make it lie; the pad
  // byte is not counted, so the 5-byte LIST has field 5 but takes 6 bytes.
  file.insert(file.end(), tag, tag + 4);
  uint8_t size[4];
  StoreLe32(size, size_field);
  file.insert(file.end(), size, size + 4);
  file.insert(file.end(), body.begin(), body.end());
  if (body.size() & 1) file.push_back(0);
}

// Rebuilds a WAVE with chunks in the given order: "fmt ", "data" and an odd-sized "LIST".
std::vector<uint8_t> Rechunk(std::span<const uint8_t> file, const WaveFile& w,
                             const std::vector<std::string>& order) {
  // Only the three known tags are written, once per appearance in order, so a repeated "LIST"
  // gives repeated chunks; the RIFF size is filled in once all chunks are in place.
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Format tag 1 and the channel count fill the first four bytes; the rest comes from the parsed
  // header w.
  const uint8_t fmt[16] = {1, 0, static_cast<uint8_t>(w.channels), 0};
  std::vector<uint8_t> format(fmt, fmt + 16);
  StoreLe32(&format[4], w.rate);
  StoreLe32(&format[8], w.bytes_per_second);
  StoreLe16(&format[12], w.block_align);
  StoreLe16(&format[14], w.bits);
  const uint8_t list[5] = {'n', 'o', 't', 'e', '!'};
  for (const std::string& tag : order) {
    if (tag == "fmt ") AppendChunk(out, "fmt ", format, 16);
    if (tag == "data") {
      AppendChunk(out, "data", file.subspan(w.data_offset, w.data_size),
                  static_cast<uint32_t>(w.data_size));
    }
    if (tag == "LIST") AppendChunk(out, "LIST", list, 5);
  }
  // The RIFF size counts everything after its own 8 bytes, pad bytes included.
  StoreLe32(&out[4], static_cast<uint32_t>(out.size() - 8));
  return out;
}

class SoundDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves the test before its body runs, so the sox helpers are only called when the
    // tools are present.
    if (!HaveSoundTools()) GTEST_SKIP() << "sox and vorbis-tools are not installed";
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  ScratchDir dir_;
};

TEST_F(SoundDecode, PlainPcmEqualsSoxInAnyChunkOrder) {
  std::vector<std::string> files;
  // The ALSA samples are used only where installed; the two sox files below are always made: 8-bit
  // stereo at 11025 Hz and 16-bit mono at 22050 Hz.
  for (const char* alsa : {"Front_Center.wav", "Noise.wav"}) {
    std::string path = std::string("/usr/share/sounds/alsa/") + alsa;
    if (std::filesystem::exists(path)) files.push_back(path);
  }
  ASSERT_TRUE(RunSox({"-n", "-r", "11025", "-c", "2", "-b", "8", Path("u8.wav"), "synth", "0.2",
                      "sine", "300", "sine", "700"}));
  ASSERT_TRUE(RunSox(
      {"-n", "-r", "22050", "-c", "1", "-b", "16", Path("s16.wav"), "synth", "0.2", "pinknoise"}));
  files.push_back(Path("u8.wav"));
  files.push_back(Path("s16.wav"));
  // The plain order, odd-sized LIST chunks around and between the others (so pad bytes must be
  // skipped), and data before fmt.
  const std::vector<std::vector<std::string>> orders = {
      {"fmt ", "data"}, {"LIST", "fmt ", "LIST", "data", "LIST"}, {"data", "LIST", "fmt "}};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    Pcm16 sox;
    // One sox decode serves every order, since Rechunk copies the data bytes unchanged.
    ASSERT_TRUE(DecodeWithSox(path, &sox));
    WaveFile w;
    ASSERT_EQ(ParseWave(bytes, &w), 0);
    ASSERT_TRUE(WaveIsPlainPcm(w));
    EXPECT_EQ(w.channels, sox.channels);
    EXPECT_EQ(static_cast<int32_t>(w.rate), sox.rate);
    for (const std::vector<std::string>& order : orders) {
      std::vector<uint8_t> rechunked = Rechunk(bytes, w, order);
      WaveFile r;
      ASSERT_EQ(ParseWave(rechunked, &r), 0) << order.front();
      EXPECT_EQ(PlainSamples(rechunked, r), sox.samples) << order.front();
    }
  }
}

TEST_F(SoundDecode, ConvertedCodingsAreWithinOneStepOfSox) {
  struct Case {
    const char* name;
    std::vector<std::string> format;
    // 0 for every case but gsm, which requires equal lengths.
    size_t tail;  // frames of a last coding block the two decoders may end differently
  };
  const Case cases[] = {
      {"ima.wav", {"-r", "22050", "-c", "1", "-e", "ima-adpcm"}, 0},
      {"ms.wav", {"-r", "22050", "-c", "2", "-e", "ms-adpcm"}, 0},
      {"ulaw.wav", {"-r", "8000", "-c", "1", "-e", "u-law"}, 0},
      {"alaw.wav", {"-r", "8000", "-c", "2", "-e", "a-law"}, 0},
      {"gsm.wav", {"-r", "8000", "-c", "1", "-e", "gsm-full-rate"}, 320},
      {"float.wav", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"}, 0},
      {"s24.wav", {"-r", "48000", "-c", "2", "-b", "24"}, 0},  // sox writes it extensible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.insert(args.end(), {Path(c.name), "synth", "0.25", "sine", "440", "vol", "0.7"});
    ASSERT_TRUE(RunSox(args));
    std::vector<uint8_t> bytes = ReadFileBytes(Path(c.name));
    WaveFile w;
    ASSERT_EQ(ParseWave(bytes, &w), 0);
    EXPECT_FALSE(WaveIsPlainPcm(w));
    PcmFormat format;
    std::vector<uint8_t> pcm;
    ASSERT_EQ(ConvertWave(bytes, &format, &pcm), 0);
    Pcm16 sox;
    ASSERT_TRUE(DecodeWithSox(Path(c.name), &sox));
    EXPECT_EQ(format.channels, sox.channels);
    EXPECT_EQ(format.rate, sox.rate);
    EXPECT_EQ(format.bits, 16);
    std::vector<int16_t> ours = Samples16(pcm);
    size_t common = std::min(ours.size(), sox.samples.size());
    size_t longest = std::max(ours.size(), sox.samples.size());
    // Lengths are in interleaved samples, so the allowed tail is tail frames times the channel
    // count.
    ASSERT_LE(longest - common, c.tail * format.channels);
    // Keeps the comparison meaningful: 0.25 s of 8000 Hz mono is 2000 samples.
    ASSERT_GT(common, 1000u);
    int worst = 0;
    // The int16 values are promoted to int before subtracting, so the difference cannot overflow.
    for (size_t i = 0; i < common; ++i) worst = std::max(worst, std::abs(ours[i] - sox.samples[i]));
    EXPECT_LE(worst, 1);
  }
}

// Reads a whole Ogg stream through the decoder.
int32_t DecodeOgg(std::span<const uint8_t> bytes, PcmFormat* format, std::vector<int16_t>* out) {
  // Reads 4096-byte pieces until a read returns no bytes; the first nonzero result from opening or
  // reading is returned as it stands.
  OggDecoder decoder;
  int64_t frames = 0;
  int32_t r = OpenOgg(decoder, bytes, format, &frames);
  if (r != 0) return r;
  std::vector<uint8_t> piece(4096);
  for (;;) {
    size_t got = 0;
    if ((r = ReadOgg(decoder, piece, &got)) != 0) return r;
    if (got == 0) return 0;
    // Each pair of bytes is one little-endian 16-bit sample.
    for (size_t i = 0; i < got; i += 2) out->push_back(static_cast<int16_t>(LoadLe16(&piece[i])));
  }
}

TEST_F(SoundDecode, OggEqualsOggdecAndSeeksToTheSample) {
  ASSERT_TRUE(RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", Path("src.wav"), "synth", "1",
                      "sine", "440", "sine", "660"}));
  ASSERT_TRUE(RunOggenc({"-Q", "-q", "3", "-o", Path("a.ogg"), Path("src.wav")}));
  std::vector<uint8_t> bytes = ReadFileBytes(Path("a.ogg"));
  Pcm16 reference;
  ASSERT_TRUE(DecodeWithOggdec(Path("a.ogg"), &reference));
  PcmFormat format;
  std::vector<int16_t> ours;
  ASSERT_EQ(DecodeOgg(bytes, &format, &ours), 0);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.rate, 44100);
  EXPECT_EQ(ours, reference.samples);

  // A seek lands on the very frame: what follows equals the reference from there.
  OggDecoder decoder;
  int64_t frames = 0;
  ASSERT_EQ(OpenOgg(decoder, bytes, &format, &frames), 0);
  // One second at 44100 Hz is 44100 frames.
  EXPECT_EQ(frames, 44100);
  ASSERT_EQ(SeekOgg(decoder, 12345), 0);
  std::vector<uint8_t> piece(400);
  size_t got = 0;
  ASSERT_EQ(ReadOgg(decoder, piece, &got), 0);
  // 400 bytes are 200 samples, 100 stereo frames; frame 12345 starts at sample 2 x 12345 of the
  // interleaved reference.
  ASSERT_EQ(got, 400u);
  for (size_t i = 0; i < 200; ++i) {
    ASSERT_EQ(static_cast<int16_t>(LoadLe16(&piece[2 * i])), reference.samples[2 * 12345 + i]);
  }
}

TEST_F(SoundDecode, ChainedAndDamagedOggAreRefused) {
  ASSERT_TRUE(RunSox(
      {"-n", "-r", "22050", "-c", "1", "-b", "16", Path("src.wav"), "synth", "2", "whitenoise"}));
  // The different -s values give the two streams different serial numbers.
  ASSERT_TRUE(RunOggenc({"-Q", "-s", "1", "-o", Path("a.ogg"), Path("src.wav")}));
  ASSERT_TRUE(RunOggenc({"-Q", "-s", "2", "-o", Path("b.ogg"), Path("src.wav")}));
  std::vector<uint8_t> one = ReadFileBytes(Path("a.ogg"));
  std::vector<uint8_t> two = ReadFileBytes(Path("b.ogg"));
  // Two streams one after the other, as `cat a.ogg b.ogg` makes them.
  std::vector<uint8_t> chained = one;
  chained.insert(chained.end(), two.begin(), two.end());
  // A page in the middle whose checksum no longer matches.
  std::vector<uint8_t> damaged = one;
  ASSERT_TRUE(DamageOggPage(damaged, 0.5));
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
    int32_t expected;
  };
  // The entries hold references to the vectors above, which outlive the loop.
  const Case cases[] = {
      {"chained", chained, kOggChained},
      {"damaged page", damaged, kOggHole},
      {"not Ogg", text, kOggNotVorbis},
  };
  for (const Case& c : cases) {
    PcmFormat format;
    std::vector<int16_t> out;
    EXPECT_EQ(DecodeOgg(c.bytes, &format, &out), c.expected) << c.name;
  }
}

// A WAVE image: RIFF header, a "fmt " chunk of fmt_size bytes and a data chunk whose size field
// says data_field while data_bytes follow.
struct WaveLayout {
  // A good default: PCM tag 1, mono 8000 Hz 16-bit with 8 data bytes; the flags spoil or drop one
  // part each.
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t align = 2;
  uint16_t bits = 16;
  uint32_t fmt_size = 16;
  uint32_t data_field = 8;
  uint32_t data_bytes = 8;
  bool riff = true;
  bool wave = true;
  bool fmt = true;
  bool data = true;
};

std::vector<uint8_t> MakeWave(const WaveLayout& s) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Replacing the first byte of a tag is enough to spoil it.
  if (!s.riff) out[0] = 'X';
  if (!s.wave) out[8] = 'X';
  if (s.fmt) {
    // Only the first min(16, fmt_size) header bytes are copied and the rest stays zero; with
    // fmt_size 12 the alignment and bits are left out.
    std::vector<uint8_t> body(s.fmt_size);
    uint8_t full[16];
    StoreLe16(full, s.tag);
    StoreLe16(full + 2, s.channels);
    StoreLe32(full + 4, s.rate);
    StoreLe32(full + 8, s.rate * s.align);
    StoreLe16(full + 12, s.align);
    StoreLe16(full + 14, s.bits);
    std::memcpy(body.data(), full, std::min<size_t>(16, body.size()));
    AppendChunk(out, "fmt ", body, s.fmt_size);
  }
  // The body is data_bytes of 0x11 whatever data_field says.
  if (s.data) AppendChunk(out, "data", std::vector<uint8_t>(s.data_bytes, 0x11), s.data_field);
  StoreLe32(&out[4], static_cast<uint32_t>(out.size() - 8));
  return out;
}

TEST(SoundWave, MalformedHeadersAreRefusedByNumber) {
  struct Case {
    const char* name;
    WaveLayout layout;
    int32_t parse;   // ParseWave's result
    int32_t format;  // CheckSoundFormat's result of a parsed header
  };
  // Each case starts from the good layout and changes one field.
  auto with = [](auto change) {
    WaveLayout s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"good", WaveLayout{}, 0, 0},
      {"not RIFF", with([](WaveLayout& s) { s.riff = false; }), kWaveNoRiff, 0},
      {"not WAVE", with([](WaveLayout& s) { s.wave = false; }), kWaveNotWave, 0},
      {"no fmt", with([](WaveLayout& s) { s.fmt = false; }), kWaveNoFormat, 0},
      {"no data", with([](WaveLayout& s) { s.data = false; }), kWaveNoData, 0},
      {"short fmt", with([](WaveLayout& s) { s.fmt_size = 12; }), kWaveShortFormat, 0},
      {"empty data", with([](WaveLayout& s) { s.data_field = s.data_bytes = 0; }), kWaveEmptyData,
       0},
      {"data past the end", with([](WaveLayout& s) { s.data_field = 1000000; }), 0, 0},
      {"zero channels", with([](WaveLayout& s) { s.channels = 0; }), 0, kSoundBadFormat},
      {"six channels", with([](WaveLayout& s) { s.channels = 6; }), 0, kSoundBadFormat},
      {"zero rate", with([](WaveLayout& s) { s.rate = 0; }), 0, kSoundBadFormat},
      {"rate 99", with([](WaveLayout& s) { s.rate = 99; }), 0, kSoundBadFormat},
      {"rate 200001", with([](WaveLayout& s) { s.rate = 200001; }), 0, kSoundBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = MakeWave(c.layout);
    WaveFile w;
    ASSERT_EQ(ParseWave(bytes, &w), c.parse);
    // The format is checked only on headers that parse; every case that parses carries 8 data
    // bytes, so data_size is 8 for each of them.
    if (c.parse != 0) continue;
    EXPECT_EQ(CheckSoundFormat(PcmFormat{w.channels, w.bits, static_cast<int32_t>(w.rate)}),
              c.format);
    // A data chunk that claims more than the file holds is cut to what is there.
    EXPECT_EQ(w.data_size, 8u);
  }
  // Every cut of a good file is refused or parsed within its bytes, never read past.
  std::vector<uint8_t> good = MakeWave(WaveLayout{});
  // Every prefix shorter than the whole file either fails to parse or keeps its data within the n
  // bytes present.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    WaveFile w;
    if (ParseWave(cut, &w) == 0) {
      EXPECT_LE(w.data_offset + w.data_size, n);
    }
  }
}

TEST(SoundWave, LengthIsBytesOverAlignmentTimesRateIn64Bits) {
  // 88200 bytes at 2 bytes per frame are 44100 frames, 2 s at 22050 Hz; 3 bytes are less than one
  // 4-byte frame, so 0.
  EXPECT_EQ(LengthMs(88200, PcmFormat{2, 8, 22050}), 2000);
  EXPECT_EQ(LengthMs(4000, PcmFormat{1, 8, 8000}), 500);
  EXPECT_EQ(LengthMs(3, PcmFormat{2, 16, 44100}), 0);
  // 5 GB of 16-bit stereo 48 kHz: the product passes 32 bits.
  EXPECT_EQ(LengthMs(uint64_t{5000000000}, PcmFormat{2, 16, 48000}), 26041666);
}

}  // namespace

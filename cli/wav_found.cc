#include "wav_found.h"

#include <array>
#include <cstdio>
#include <optional>

#include "common.h"

namespace orsena::cli {
namespace {

namespace wav = core::wav;

constexpr std::uint16_t kPcm = 0x0001;
constexpr std::uint16_t kFloat = 0x0003;
constexpr std::uint16_t kALaw = 0x0006;
constexpr std::uint16_t kMuLaw = 0x0007;
constexpr std::uint16_t kExtensible = 0xFFFE;

std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The parts of a file that tell what it is, as far as they could be read.
struct Findings {
  std::array<std::uint8_t, 4> riff_id{};
  std::uint32_t riff_size = 0;
  std::optional<std::array<std::uint8_t, 40>> fmt;  // the start of the fmt body, zero-padded
  std::uint32_t fmt_len = 0;
  std::optional<std::uint32_t> data_len;
  std::uint64_t data_at = 0;
};

Findings look(wav::Source& file) {
  Findings f;
  std::array<std::uint8_t, 12> head{};
  if (file.size() < head.size() || !file.read(0, head)) return f;
  std::copy_n(head.begin(), 4, f.riff_id.begin());
  f.riff_size = u32(head.data() + 4);
  (void)walk_chunk_headers(file, [&](const wav::ChunkId& id, std::uint64_t at, std::uint32_t len) {
    if (id == wav::kFmtId && !f.fmt) {
      std::array<std::uint8_t, 40> body{};
      const std::uint64_t n =
          std::min<std::uint64_t>({len, body.size(), file.size() > at ? file.size() - at : 0});
      if (file.read(at, std::span(body).first(static_cast<std::size_t>(n)))) f.fmt = body;
      f.fmt_len = len;
    } else if (id == wav::kDataId && !f.data_len) {
      f.data_len = len;
      f.data_at = at;
    }
  });
  return f;
}

struct Encoding {
  std::string text;       // "24-bit PCM"
  bool plain_16 = false;  // 16-bit integer PCM: only its header stands in the way
  bool widens = false;    // decodes exactly into 16-bit integers (8-bit PCM, A-law, mu-law)
};

Encoding encoding(std::uint16_t tag, std::uint16_t bits) {
  const std::string b = std::to_string(bits) + "-bit ";
  switch (tag) {
    case kPcm:
      return {.text = b + "PCM", .plain_16 = bits == 16, .widens = bits == 8};
    case kFloat:
      return {.text = b + "float", .plain_16 = false, .widens = false};
    case kALaw:
      return {.text = "A-law", .plain_16 = false, .widens = true};
    case kMuLaw:
      return {.text = "mu-law", .plain_16 = false, .widens = true};
    default:
      char buf[48];
      std::snprintf(buf, sizeof buf, "audio of format tag 0x%04x", tag);
      return {.text = buf, .plain_16 = false, .widens = false};
  }
}

// "found ..." for the fmt chunk of a file the reader refused for its format, and whether a
// lossless route to plain 16-bit PCM exists.
std::optional<Encoding> describe_format(const Findings& f) {
  if (!f.fmt || f.fmt_len < 16) return std::nullopt;
  const std::uint8_t* p = f.fmt->data();
  const std::uint16_t tag = u16(p);
  const std::uint16_t channels = u16(p + 2);
  const std::uint32_t rate = u32(p + 4);
  const std::uint16_t bits = u16(p + 14);
  Encoding e;
  if (tag == kExtensible && f.fmt_len >= 40) {
    // The sub-format's GUID starts with the format tag it stands for.
    e = encoding(u16(p + 24), bits);
    e.text += " in the extensible header";
  } else if (tag == kExtensible) {
    e = {.text = "an extensible header too short to name its format",
         .plain_16 = false,
         .widens = false};
  } else {
    e = encoding(tag, bits);
  }
  e.text += ", " + count_text(channels, "channel") + ", " + std::to_string(rate) + " Hz";
  return e;
}

bool placeholder(std::uint32_t size) {
  return size == 0 || size == 0xFFFFFFFF;
}

// The sox command line that rewrites the file losslessly as plain 16-bit PCM.
std::string sox_route(const std::string& path, bool widen) {
  const std::string in = path == "-" ? "-t wav -" : shell_word(path);
  return "; to rewrite it as plain 16-bit PCM without changing the audio: sox " + in +
         " -t wavpcm" + (widen ? " -e signed-integer -b 16" : "") + " OUT.wav";
}

}  // namespace

bool walk_chunk_headers(
    wav::Source& file,
    const std::function<void(const wav::ChunkId&, std::uint64_t, std::uint32_t)>& visit) {
  const std::uint64_t size = file.size();
  for (std::uint64_t pos = 12; pos <= size && size - pos >= 8;) {
    std::array<std::uint8_t, 8> head{};
    if (!file.read(pos, head)) return false;
    wav::ChunkId id{};
    std::copy_n(head.begin(), 4, id.begin());
    const std::uint32_t len = u32(head.data() + 4);
    visit(id, pos + 8, len);
    pos += 8 + std::uint64_t{len} + (len & 1u);
  }
  return true;
}

std::string refusal_text(wav::Source& file, wav::WavError error, const std::string& path) {
  std::string out(wav::message(error));
  const Findings f = look(file);
  const std::optional<Encoding> format = describe_format(f);
  const bool rf64 = f.riff_id == std::array<std::uint8_t, 4>{'R', 'F', '6', '4'};
  const bool rifx = f.riff_id == std::array<std::uint8_t, 4>{'R', 'I', 'F', 'X'};
  // A writer that streams to a pipe cannot go back to fill in the sizes, and leaves 0 or
  // 0xffffffff where they belong.
  const bool size_error = error == wav::WavError::ChunkPastEnd ||
                          error == wav::WavError::TrailingBytes ||
                          error == wav::WavError::SizeMismatch;
  const bool streamed = size_error && !rf64 && !rifx && f.data_len &&
                        (placeholder(f.riff_size) || placeholder(*f.data_len)) &&
                        f.data_at + *f.data_len != file.size();
  const bool format_fine = format && format->plain_16 && u16(f.fmt->data()) == kPcm;

  std::string found;
  if (rf64) found = "RF64, the 64-bit form of WAV";
  if (rifx) found = "RIFX, the big-endian form of WAV";
  if (streamed) {
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "a streamed header with placeholder sizes (RIFF size 0x%08x, data size 0x%08x)",
                  f.riff_size, *f.data_len);
    found = buf;
  }
  if (format && !format_fine) found += (found.empty() ? "" : ", holding ") + format->text;
  if (found.empty()) return out;
  out += ": found " + found;
  if (!format) return out;
  if (format_fine || format->plain_16 || format->widens) {
    // A plain header over the same samples, or 8-bit, A-law and mu-law samples, which widen to
    // 16 bits exactly.
    return out + sox_route(path, format->widens);
  }
  return out + "; converting it to 16 bits would change the audio, so there is no lossless route";
}

}  // namespace orsena::cli

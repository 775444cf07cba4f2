#include "words/wav_found.h"

#include <cstdio>
#include <optional>

#include "words/escape.h"
#include "words/numbers.h"

namespace orsena::cli {
namespace {

namespace wav = core::wav;

struct Encoding {
  std::string text;       // "24-bit PCM"
  bool plain_16 = false;  // 16-bit integer PCM: only its header stands in the way
  bool widens = false;    // decodes exactly into 16-bit integers (8-bit PCM, A-law, mu-law)
};

Encoding encoding(std::uint16_t tag, std::uint16_t bits) {
  const std::string b = std::to_string(bits) + "-bit ";
  switch (tag) {
    case wav::kFormatPcm:
      return {.text = b + "PCM", .plain_16 = bits == 16, .widens = bits == 8};
    case wav::kFormatFloat:
      return {.text = b + "float", .plain_16 = false, .widens = false};
    case wav::kFormatALaw:
      return {.text = "A-law", .plain_16 = false, .widens = true};
    case wav::kFormatMuLaw:
      return {.text = "mu-law", .plain_16 = false, .widens = true};
    default:
      char buf[48];
      std::snprintf(buf, sizeof buf, "audio of format tag 0x%04x", tag);
      return {.text = buf, .plain_16 = false, .widens = false};
  }
}

// "found ..." for the fmt chunk of a file the reader refused for its format, and whether a
// lossless route to plain 16-bit PCM exists.
Encoding describe_format(const wav::FoundFormat& f) {
  Encoding e;
  if (f.tag == wav::kFormatExtensible && f.sub_format) {
    e = encoding(*f.sub_format, f.bits_per_sample);
    e.text += " in the extensible header";
  } else if (f.tag == wav::kFormatExtensible) {
    e = {.text = "an extensible header too short to name its format",
         .plain_16 = false,
         .widens = false};
  } else {
    e = encoding(f.tag, f.bits_per_sample);
  }
  e.text += ", " + count_text(f.channels, "channel") + ", " + std::to_string(f.sample_rate) + " Hz";
  return e;
}

// The sox command line that rewrites the file losslessly as plain 16-bit PCM.
std::string sox_route(const std::string& path, bool widen) {
  const std::string in = path == "-" ? "-t wav -" : shell_word(path);
  return "; to rewrite it as plain 16-bit PCM without changing the audio: sox " + in +
         " -t wavpcm" + (widen ? " -e signed-integer -b 16" : "") + " OUT.wav";
}

}  // namespace

std::string refusal_text(const wav::Refused& f, const std::string& path) {
  std::string out(wav::message(f.error));
  std::optional<Encoding> format;
  if (f.format) format = describe_format(*f.format);
  const bool format_fine = format && format->plain_16 && f.format->tag == wav::kFormatPcm;

  std::string found;
  if (f.container == wav::Container::Rf64) found = "RF64, the 64-bit form of WAV";
  if (f.container == wav::Container::Rifx) found = "RIFX, the big-endian form of WAV";
  if (f.streamed) {
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "a streamed header with placeholder sizes (RIFF size 0x%08x, data size 0x%08x)",
                  f.riff_size, static_cast<unsigned>(f.data->len));
    found = buf;
  }
  if (format && !format_fine) found += (found.empty() ? "" : ", holding ") + format->text;
  if (found.empty()) return out;
  out += ": found " + found;
  if (!format) return out;
  if (f.plain_header) {
    return out + "; to seal it as it is under a plain 16-bit PCM header around the same audio: "
                 "orsena seal --plain-header" + sox_route(path, false).replace(0, 1, ", or");
  }
  if (format_fine || format->plain_16 || format->widens) {
    // A plain header over the same samples, or 8-bit, A-law and mu-law samples, which widen to
    // 16 bits exactly.
    return out + sox_route(path, format->widens);
  }
  return out + "; converting it to 16 bits would change the audio, so there is no lossless route";
}

}  // namespace orsena::cli

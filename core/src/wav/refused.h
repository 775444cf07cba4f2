#pragma once
// What a file that the reader refused holds, as far as its headers tell: found through the same
// chunk walk as the strict reader, for a client that tells a person what the file is ("24-bit
// PCM", "RF64", "a streamed header") rather than only what the reader takes.

#include <cstdint>
#include <optional>

#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {

// The form of the container, by its first four bytes.
enum class Container : std::uint8_t {
  Other,
  Riff,  // "RIFF", the little-endian WAV the reader takes
  Rf64,  // "RF64", the 64-bit form, whose 32-bit sizes are placeholders
  Rifx,  // "RIFX", the big-endian form
};

// The leading fields of a fmt body.
struct FoundFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  // For the extensible tag, the tag its sub-format stands for (its GUID starts with it), when
  // the body is long enough to hold it.
  std::optional<std::uint16_t> sub_format;

  friend constexpr bool operator==(const FoundFormat&, const FoundFormat&) = default;
};

struct Refused {
  WavError error = WavError::TooShort;  // what the reader said
  Container container = Container::Other;
  bool wave = false;           // "WAVE" follows the RIFF size
  std::uint32_t riff_size = 0;
  // The first fmt chunk's fields, when its body holds them all.
  std::optional<FoundFormat> format;
  // The first data chunk's body, as long as its header claims.
  std::optional<Extent> data;
  // The sizes are placeholders that a writer streaming to a pipe leaves, since it cannot go back
  // to fill them in, and they explain the refusal.
  bool streamed = false;
  // 16-bit PCM in the extensible header, which the reader takes when asked to
  // (Headers::Extensible): it can be sealed under a plain header around the same audio.
  bool plain_header = false;

  friend constexpr bool operator==(const Refused&, const Refused&) = default;
};

// What `file`, refused with `error`, holds. Nothing when a read fails, as for a file that shrank:
// the client then asks its source why.
[[nodiscard]] std::optional<Refused> describe_refused(Source& file, WavError error);

}  // namespace orsena::core::wav

#include <array>
#include <cstddef>

#include "wav/wav.h"

namespace orsena::core::wav {

namespace {

// Indexed by the enumerator's value; keep in declaration order.
constexpr std::array<std::string_view, 13> kMessages{
    "file is too short to be a WAV file",
    "not a RIFF/WAVE file",
    "a chunk runs past the end of the file",
    "no fmt chunk",
    "no data chunk",
    "more than one fmt or data chunk",
    "more than one ORSN manifest chunk",
    "only 16-bit integer PCM WAV is supported",
    "inconsistent block alignment",
    "data length is not a whole number of frames",
    "bytes after the end of the RIFF container",
    "RIFF size does not match the chunks",
    "chunk or file larger than 4 GiB",
};

static_assert(kMessages.size() == static_cast<std::size_t>(WavError::TooLarge) + 1,
              "one message per WavError");

}  // namespace

std::string_view message(WavError e) noexcept {
  const auto i = static_cast<std::size_t>(e);
  if (i >= kMessages.size()) return "unknown WAV error";
  return kMessages[i];
}

}  // namespace orsena::core::wav

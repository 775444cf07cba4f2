#pragma once
// What the container says of the audio, apart from the audio itself: enough to check a seal
// against a file whose audio is read later, in pieces.

#include <cstdint>

namespace orsena::core::wav {

struct Format {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // at least 1
  std::uint16_t bits_per_sample = 0;
  std::uint64_t n_frames = 0;

  // Bytes per frame: one 16-bit sample per channel.
  [[nodiscard]] constexpr std::uint64_t frame_size() const noexcept {
    return 2u * std::uint64_t{channels};
  }
};

}  // namespace orsena::core::wav

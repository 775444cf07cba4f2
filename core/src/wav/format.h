#pragma once
// What the container says of the audio, apart from the audio itself: enough to check a seal
// against a file whose audio is read later, in pieces.

#include <cstddef>
#include <cstdint>

namespace orsena::core::wav {

// Format tags of a fmt chunk: the only one the reader takes, and those a refusal names.
inline constexpr std::uint16_t kFormatPcm = 0x0001;
inline constexpr std::uint16_t kFormatFloat = 0x0003;
inline constexpr std::uint16_t kFormatALaw = 0x0006;
inline constexpr std::uint16_t kFormatMuLaw = 0x0007;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The leading fields of a fmt body, as the file declares them.
struct FmtFields {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
};
inline constexpr std::size_t kFmtFieldsLen = 16;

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

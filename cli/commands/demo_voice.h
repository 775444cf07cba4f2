#pragma once
// A synthetic voice-like recording for the demo: a gliding fundamental with formant-shaped
// harmonics, cut into syllables, as a 16-bit mono PCM WAV file.

#include <cstdint>
#include <vector>

namespace orsena::cli {

[[nodiscard]] std::vector<std::uint8_t> synth_voice_wav(std::uint32_t sample_rate, double seconds);

}  // namespace orsena::cli

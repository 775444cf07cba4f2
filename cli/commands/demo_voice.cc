#include "commands/demo_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "bytes/writer.h"
#include "wav/wav.h"

namespace orsena::cli {
namespace {

using core::bytes::Writer;

// Resonance gain of a crude formant at `center` Hz with bandwidth `width` Hz.
double formant(double f, double center, double width) {
  const double d = (f - center) / width;
  return 1.0 / (1.0 + d * d);
}

}  // namespace

std::vector<std::uint8_t> synth_voice_wav(std::uint32_t sample_rate, double seconds) {
  const auto frames = static_cast<std::uint32_t>(seconds * sample_rate);
  const core::wav::Format format{
      .sample_rate = sample_rate, .channels = 1, .bits_per_sample = 16, .n_frames = frames};
  std::vector<std::uint8_t> wav(
      static_cast<std::size_t>(core::wav::kPlainHeaderLen + frames * format.frame_size()));
  core::wav::write_plain_header(format,
                                std::span(wav).first<core::wav::kPlainHeaderLen>());
  Writer w(std::span<std::uint8_t>(wav).subspan(core::wav::kPlainHeaderLen));

  const double rate = sample_rate;
  const double two_pi = 2 * std::numbers::pi;
  double phase = 0;
  std::uint32_t noise = 0x12345678;
  for (std::uint32_t n = 0; n < frames; ++n) {
    const double t = n / rate;
    // Intonation: a slow glide with a little vibrato, around 150 Hz.
    const double f0 = 150 + 30 * std::sin(two_pi * 0.3 * t) + 3 * std::sin(two_pi * 5.5 * t);
    phase += two_pi * f0 / rate;
    // Syllables at about four a second, with short pauses between them.
    const double syllable = std::max(0.0, std::sin(two_pi * 2.0 * t));
    const double envelope = std::pow(syllable, 0.6);
    // The vowel drifts between "ah" and "ee" formants.
    const double mix = 0.5 + 0.5 * std::sin(two_pi * 0.7 * t);
    const double f1 = 730 * (1 - mix) + 270 * mix;
    const double f2 = 1090 * (1 - mix) + 2290 * mix;
    double v = 0;
    for (int h = 1; h * f0 < rate / 2 && h <= 30; ++h) {
      const double f = h * f0;
      const double gain = (formant(f, f1, 90) + 0.6 * formant(f, f2, 120)) / h;
      v += gain * std::sin(h * phase);
    }
    noise = noise * 1664525u + 1013904223u;
    const double breath = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
    const double sample = std::clamp(0.45 * envelope * v + breath, -1.0, 1.0);
    w.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32000))));
  }
  return wav;
}

}  // namespace orsena::cli

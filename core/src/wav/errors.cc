/*
 * Finds a WavError's display text by code, with a fallback.
 */
#include "wav/errors.h"

namespace orsena::core::wav {

std::string_view message(WavError e) noexcept {
  return text::lookup<WavError>(kWavErrorMessages, e, "unknown WAV error");
}

}  // namespace orsena::core::wav

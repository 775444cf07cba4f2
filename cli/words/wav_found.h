#pragma once
// What a file that the WAV reader refused holds, in words a person can act on: the reader says
// what it takes ("only 16-bit integer PCM WAV is supported"); this says what it found ("24-bit
// PCM", "16-bit PCM in the extensible header, 6 channels", "RF64") and, where the audio can be
// rewritten under a plain 16-bit PCM header without changing a sample, the command that does it.

#include <string>

#include "wav/refused.h"

namespace orsena::cli {

// The reader's message, followed by what the file holds where that explains it. `path` is the
// input as named ("-" for standard input), for the command line it suggests.
[[nodiscard]] std::string refusal_text(const core::wav::Refused& found, const std::string& path);

}  // namespace orsena::cli

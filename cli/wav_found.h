#pragma once
// What a file that the WAV reader refused holds, in words a person can act on: the reader says
// what it takes ("only 16-bit integer PCM WAV is supported"); this says what it found ("24-bit
// PCM", "16-bit PCM in the extensible header, 6 channels", "RF64") and, where the audio can be
// rewritten under a plain 16-bit PCM header without changing a sample, the command that does it.

#include <cstdint>
#include <functional>
#include <string>

#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::cli {

// The reader's message for `error`, followed by what the file holds where that explains it.
// `path` is the input as named ("-" for standard input), for the command line it suggests.
[[nodiscard]] std::string refusal_text(core::wav::Source& file, core::wav::WavError error,
                                       const std::string& path);

// Every chunk header from the start of a file's chunks, for a file the reader may have refused:
// its id, where its body starts and the length its header claims, until fewer than 8 bytes are
// left or a body runs past the end of the file (that chunk is visited, and is the last).
// False when a read fails.
[[nodiscard]] bool walk_chunk_headers(
    core::wav::Source& file,
    const std::function<void(const core::wav::ChunkId&, std::uint64_t body_at, std::uint32_t len)>&
        visit);

}  // namespace orsena::cli

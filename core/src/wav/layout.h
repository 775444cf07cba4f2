#pragma once
// The fixed parts of a RIFF/WAVE file, shared by the reader and the writer.

#include <cstdint>

#include "wav/wav.h"

namespace orsena::core::wav::layout {

inline constexpr ChunkId kRiffId{'R', 'I', 'F', 'F'};
inline constexpr ChunkId kWaveId{'W', 'A', 'V', 'E'};

// "RIFF", size, "WAVE"; also the smallest file the reader looks at.
inline constexpr std::uint64_t kRiffHeaderLen = 12;
// Id, then a 32-bit little-endian body size.
inline constexpr std::uint64_t kChunkHeaderLen = 8;

}  // namespace orsena::core::wav::layout

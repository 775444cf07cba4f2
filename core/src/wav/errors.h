/*
 * Pairs the WAV refusal codes with fixed wording that carries no offset or size from the file.
 * Lookup compares codes instead of indexing, so rows may stand in any order.
 */
#pragma once
// The display text of each WavError, one {code, text} row a code; message() looks them up.

#include "text/rows.h"
#include "wav/wav.h"

namespace orsena::core::wav {

// parse_layout() also returns TooShort when a read fails, whatever the file's length. TooLarge
// comes from plan_sealed(), not from reading.
inline constexpr text::Row<WavError> kWavErrorMessages[] = {
    {WavError::TooShort, "file is too short to be a WAV file"},
    {WavError::NotRiffWave, "not a RIFF/WAVE file"},
    {WavError::ChunkPastEnd, "a chunk runs past the end of the file"},
    {WavError::NoFmt, "no fmt chunk"},
    {WavError::NoData, "no data chunk"},
    {WavError::DuplicateFmtOrData, "more than one fmt or data chunk"},
    {WavError::DuplicateSeal, "more than one ORSN manifest chunk"},
    {WavError::UnsupportedFormat, "only 16-bit integer PCM WAV is supported"},
    {WavError::BadBlockAlign, "inconsistent block alignment"},
    {WavError::PartialFrame, "data length is not a whole number of frames"},
    {WavError::TrailingBytes, "bytes after the end of the RIFF container"},
    {WavError::SizeMismatch, "RIFF size does not match the chunks"},
    {WavError::TooLarge, "chunk or file larger than 4 GiB"},
};

}  // namespace orsena::core::wav

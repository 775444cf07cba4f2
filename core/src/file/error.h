#pragma once
// The error of sealing and verification.

#include <cstdint>
#include <string_view>

#include "text/rows.h"
#include "wav/wav.h"

namespace orsena::core::file {

enum class FileErrorKind : std::uint8_t {
  Wav,              // the container refused the file, or the sealed file would not fit
  ZeroChunkFrames,  // sealing only
  EmptyAudio,       // sealing only
  TooManyChunks,    // sealing only
  BadSignature,     // sealing with a signer only: its signature does not verify
};

struct FileError {
  FileErrorKind kind;
  wav::WavError wav = wav::WavError::TooShort;  // meaningful only when kind is Wav

  [[nodiscard]] static constexpr FileError from(wav::WavError e) noexcept {
    return {FileErrorKind::Wav, e};
  }
  friend constexpr bool operator==(const FileError&, const FileError&) = default;
};

// The display texts of the kinds of their own, one {code, text} row a kind; a Wav error has none
// here, as its text is the container's.
inline constexpr text::Row<FileErrorKind> kFileErrorMessages[] = {
    {FileErrorKind::ZeroChunkFrames, "chunk size must be at least one frame"},
    {FileErrorKind::EmptyAudio, "the audio is empty"},
    {FileErrorKind::TooManyChunks, "too many chunks; use a larger chunk size"},
    {FileErrorKind::BadSignature,
     "the signature made for the seal does not verify under the public key it was made for"},
};

// The display text: for a Wav error exactly the container's message, nothing added.
[[nodiscard]] std::string_view message(const FileError& e) noexcept;

}  // namespace orsena::core::file

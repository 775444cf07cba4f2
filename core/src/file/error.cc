#include "file/error.h"

namespace orsena::core::file {

std::string_view message(const FileError& e) noexcept {
  switch (e.kind) {
    case FileErrorKind::Wav:
      return wav::message(e.wav);
    case FileErrorKind::ZeroChunkFrames:
      return "chunk size must be at least one frame";
    case FileErrorKind::EmptyAudio:
      return "the audio is empty";
    case FileErrorKind::TooManyChunks:
      return "too many chunks; use a larger chunk size";
  }
  return "unknown file error";
}

}  // namespace orsena::core::file

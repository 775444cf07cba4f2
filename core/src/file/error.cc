/*
 * Turns a FileError into display text: the container's own message, or a row of this layer's
 * table.
 */
#include "file/error.h"

namespace orsena::core::file {

std::string_view message(const FileError& e) noexcept {
  if (e.kind == FileErrorKind::Wav) return wav::message(e.wav);
  return text::lookup<FileErrorKind>(kFileErrorMessages, e.kind, "unknown file error");
}

}  // namespace orsena::core::file

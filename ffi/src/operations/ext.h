#pragma once
// orsena_ext's operations in ordinary C++: key files, and verification under several keys and
// contacts judged as the tool judges it. Each is the core's one implementation behind the
// boundary's types.

#include <expected>

#include "bytes/view.h"
#include "types/error.h"
#include "types/ext.h"

namespace orsena::ffi::ext {

[[nodiscard]] std::expected<types::KeyFile, types::OrsenaError> read_key_file(
    core::bytes::View file, types::KeyKind want);

[[nodiscard]] std::expected<types::Text, types::OrsenaError> key_file_text(types::KeyKind kind,
                                                                           core::bytes::View key);

[[nodiscard]] std::expected<types::Verification, types::OrsenaError> verify_with(
    core::bytes::View wav, const types::Keys& keys);

}  // namespace orsena::ffi::ext

#pragma once
// A seal kept apart from the recording it is of: a detached seal (file/detached.h), as seal
// --detached writes it, or a sealed recording, whose seal chunk serves the same way for a copy
// of it that lost its own.

#include <expected>
#include <string>
#include <vector>

namespace orsena::cli {

// The seal chunk body that the file at `path` holds. Error texts name the cause; the caller adds
// the path. "-" is standard input.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_seal_file(
    const std::string& path);

}  // namespace orsena::cli

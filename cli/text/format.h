#pragma once
// Hex, key ids and counts as the tool writes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "keys/key_file.h"

namespace orsena::cli {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text);
// Key ids as key files write them.
using core::keys::key_id_text;
// "1 chunk", "2 chunks": `n` and the noun, which takes an "s" unless n is 1.
[[nodiscard]] std::string count_text(std::uint64_t n, const std::string& noun);

}  // namespace orsena::cli

#pragma once
// Hex, key ids and counts as the tool writes them.

#include <cstdint>
#include <span>
#include <string>

#include "keys/key_file.h"
#include "text/hex.h"

namespace orsena::cli {

using core::text::to_hex;
// Key ids as key files write them.
using core::keys::key_id_text;
// "1 chunk", "2 chunks": `n` and the noun, which takes an "s" unless n is 1.
[[nodiscard]] std::string count_text(std::uint64_t n, const std::string& noun);

}  // namespace orsena::cli

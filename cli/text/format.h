#pragma once
// Hex, key ids and counts as the tool writes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orsena::cli {

[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text);
[[nodiscard]] std::string key_id_text(std::uint32_t key_id);
// "1 chunk", "2 chunks": `n` and the noun, which takes an "s" unless n is 1.
[[nodiscard]] std::string count_text(std::uint64_t n, const std::string& noun);

}  // namespace orsena::cli

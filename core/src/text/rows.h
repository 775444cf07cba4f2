#pragma once
// Texts kept as {code, text} rows: each row says which code it belongs to, so a row cannot
// slide onto the next code when one is added or moved, as it can in an array indexed by value.

#include <span>
#include <string_view>

namespace orsena::core::text {

template <class Code>
struct Row {
  Code code;
  std::string_view text;
};

// The text of the row for `code`, or `missing` when it has none.
template <class Code>
[[nodiscard]] constexpr std::string_view lookup(std::span<const Row<Code>> rows, Code code,
                                                std::string_view missing) noexcept {
  for (const Row<Code>& row : rows) {
    if (row.code == code) return row.text;
  }
  return missing;
}

}  // namespace orsena::core::text

#pragma once
// The one check that every key argument passes: exactly 32 bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "types/error.h"

namespace orsena::ffi::keys {

using Key32 = std::array<std::uint8_t, 32>;

// A copy of `bytes` if it is 32 bytes long; otherwise InvalidArgument with the reason
// "<name> must be 32 bytes, got <n>". A copy of a secret is the caller's to wipe (WipeOnExit).
[[nodiscard]] std::expected<Key32, types::OrsenaError> key32(std::span<const std::uint8_t> bytes,
                                                             std::string_view name);

// Wipes a key copy when the scope that holds it ends, on every path out.
class WipeOnExit {
 public:
  explicit WipeOnExit(Key32& key) noexcept : key_(key) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit();

 private:
  Key32& key_;
};

}  // namespace orsena::ffi::keys

/*
 * Copies a key argument into a fixed array once its length is right, and provides the guard that
 * wipes such a copy.
 */
#include "keys/key32.h"

#include <sodium.h>

#include <algorithm>
#include <string>

namespace orsena::ffi::keys {

std::expected<Key32, types::OrsenaError> key32(std::span<const std::uint8_t> bytes,
                                               std::string_view name) {
  if (bytes.size() != Key32{}.size()) {
    std::string reason(name);
    reason += " must be 32 bytes, got ";
    reason += std::to_string(bytes.size());
    return std::unexpected(types::OrsenaError::invalid_argument(std::move(reason)));
  }
  // Built in place, so no unwiped temporary copy is left behind.
  std::expected<Key32, types::OrsenaError> key(std::in_place);
  // The length check above keeps this copy within the 32-byte array.
  std::copy(bytes.begin(), bytes.end(), key->begin());
  return key;
}

WipeOnExit::~WipeOnExit() {
  // Unlike a plain memset, sodium_memzero is not optimized away when the array is never read
  // again.
  sodium_memzero(key_.data(), key_.size());
}

}  // namespace orsena::ffi::keys

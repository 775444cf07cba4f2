/*
 * Turns a key argument of any length into a fixed-size view, or into an error that names the
 * argument and its actual length.
 */
#include "key_args/key32.h"

#include <string>

namespace orsena::ffi::keys {

std::expected<std::span<const std::uint8_t, 32>, types::OrsenaError> check32(
    std::span<const std::uint8_t> bytes, std::string_view name) {
  if (bytes.size() != 32) {
    std::string reason(name);
    reason += " must be 32 bytes, got ";
    reason += std::to_string(bytes.size());
    return std::unexpected(types::OrsenaError::invalid_argument(std::move(reason)));
  }
  // This is a view and not a copy, so the caller's bytes must outlive it.
  return bytes.first<32>();
}

}  // namespace orsena::ffi::keys

#pragma once
// OrsenaError: why an operation failed. The only error that reaches the caller as a value
// (call-status code 1); everything else is an internal failure.

#include <cstdint>
#include <string>
#include <utility>

namespace orsena::ffi::types {

struct OrsenaError {
  // In the interface's order of the variants.
  enum class Kind : std::uint8_t {
    InvalidArgument,  // a key, seed or public key was not 32 bytes, or another bad argument
    File,             // the WAV file could not be sealed or read
  };

  Kind kind = Kind::InvalidArgument;
  std::string reason;  // what was wrong

  [[nodiscard]] static OrsenaError invalid_argument(std::string reason) {
    return {Kind::InvalidArgument, std::move(reason)};
  }
  [[nodiscard]] static OrsenaError file(std::string reason) {
    return {Kind::File, std::move(reason)};
  }

  friend bool operator==(const OrsenaError&, const OrsenaError&) = default;
};

}  // namespace orsena::ffi::types

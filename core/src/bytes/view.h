#pragma once
// The library's one name for borrowed bytes: a read-only view that owns nothing.

#include <cstdint>
#include <span>

namespace orsena::core::bytes {

using View = std::span<const std::uint8_t>;

}  // namespace orsena::core::bytes

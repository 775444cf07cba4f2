#pragma once
// Where the bytes of buffers live. Small blocks come from the heap, large ones are mappings of
// their own; either way a block is only ever obtained, grown and given back through here, and
// no copy of its bytes is left in freed memory when it moves.

#include <cstdint>

namespace orsena::ffi::boundary::storage {

enum class Fill : bool { Uninitialized, Zeroed };

// A block of `size` bytes, 0 < `size` <= 2^63 - 1. Throws std::bad_alloc when memory runs out.
[[nodiscard]] std::uint8_t* obtain(std::uint64_t size, Fill fill);

// Moves the block at `data` to one of `size` bytes, more than it has, keeping its first `keep`
// bytes; the rest are undefined. The old block is wiped before it goes back to the heap, or
// its pages move with it. On std::bad_alloc the old block is unchanged.
[[nodiscard]] std::uint8_t* grow(std::uint8_t* data, std::uint64_t keep, std::uint64_t size);

// Gives the block at `data` back, wiping it first if `wipe`.
void give_back(std::uint8_t* data, bool wipe) noexcept;

}  // namespace orsena::ffi::boundary::storage

#pragma once
// How much the tool holds of an input that it cannot read where it lies: the reading code keeps
// to it and the help states it.

#include <cstddef>

namespace orsena::cli {

// Inputs that are not regular files (pipes, devices) are read into memory up to this size.
inline constexpr std::size_t kMaxStreamedBytes = std::size_t{256} << 20;

}  // namespace orsena::cli

#pragma once
// The lock that guards a future's state against the threads that poll and wake it. A build
// without threads (the WebAssembly module, whose C++ runtime has none) has no std::mutex and
// nothing to exclude: the same code runs there with a lock that does nothing.

#include <mutex>

namespace orsena::ffi::async {

#if defined(_LIBCPP_HAS_NO_THREADS)
class Mutex {
 public:
  void lock() noexcept {}
  void unlock() noexcept {}
};
#else
using Mutex = std::mutex;
#endif

}  // namespace orsena::ffi::async

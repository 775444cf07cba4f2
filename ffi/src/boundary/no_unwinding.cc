// The WebAssembly module's C++ runtime has no exception support, so a throw (an internal
// failure, exhausted memory) cannot unwind to the frame that would turn it into the
// internal-failure status. It ends the instance instead: the trap reaches the host, whose
// binding reports an internal error and starts a fresh instance. These stand in for the
// runtime's own entry points, which the compiler calls for every throw expression.

#include <cstdio>
#include <cstdlib>

extern "C" {

void* __cxa_allocate_exception(std::size_t size) noexcept {
  // The object is built here before the throw; it is never read after.
  void* p = std::malloc(size);
  if (p == nullptr) std::abort();
  return p;
}

void __cxa_free_exception(void* p) noexcept { std::free(p); }

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
  std::fputs("orsena: internal failure (cannot unwind in this build)\n", stderr);
  std::abort();
}

}  // extern "C"

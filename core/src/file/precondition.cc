/*
 * Ends a call that broke the contract: by exception, or by message and abort where
 * ORSENA_NO_UNWINDING is set.
 */
#include "file/precondition.h"

#if ORSENA_NO_UNWINDING
#include <cstdio>
#include <cstdlib>
#else
#include <stdexcept>
#endif

namespace orsena::core::file {

void broken_precondition(const char* what) {
#if ORSENA_NO_UNWINDING
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
#else
  throw std::out_of_range(what);
#endif
}

}  // namespace orsena::core::file

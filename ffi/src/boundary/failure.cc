#include "boundary/failure.h"

#if ORSENA_NO_UNWINDING
#include <cstdio>
#include <cstdlib>
#endif

namespace orsena::ffi::boundary {

void raise(std::string message, std::source_location where) {
#if ORSENA_NO_UNWINDING
  // Nothing can unwind to the frame (see no_unwinding.cc): the message goes to the standard
  // error, where the host's binding picks it up, and the instance ends.
  std::fprintf(stderr, "%s (%s:%u)\n", message.c_str(), where.file_name(),
               static_cast<unsigned>(where.line()));
  std::abort();
#else
  throw InternalFailure(std::move(message), where);
#endif
}

}  // namespace orsena::ffi::boundary

#include "boundary/failure.h"

namespace orsena::ffi::boundary {

void raise(std::string message, std::source_location where) {
  throw InternalFailure(std::move(message), where);
}

}  // namespace orsena::ffi::boundary

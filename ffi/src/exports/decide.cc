// The exported trust policy. It has no error result, so it only ever reports code 2, for an
// argument that does not decode.

#include <optional>

#include "boundary/frame.h"
#include "orsena_ffi.h"
#include "policy/decide.h"

using orsena::ffi::boundary::arg;
using orsena::ffi::boundary::call;
namespace types = orsena::ffi::types;

extern "C" ByteBuffer bind_orsena_ffi_fn_func_decide(ByteBuffer check, ByteBuffer contact,
                                                     CallStatus* status) {
  return call(
      status,
      [](types::SealCheck c, const std::optional<types::Contact>& k) {
        return orsena::core::policy::decide(c, k);
      },
      arg<types::SealCheck>("check", check),
      arg<std::optional<types::Contact>>("contact", contact));
}

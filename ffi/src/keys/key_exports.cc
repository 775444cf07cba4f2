// The exported key operations. The seed and the circle key are secrets: their argument
// buffers are wiped before release.

#include "boundary/frame.h"
#include "keys/key_ids.h"
#include "orsena_ffi.h"

using orsena::ffi::boundary::arg;
using orsena::ffi::boundary::call;
using orsena::ffi::boundary::secret_arg;
using orsena::ffi::wire::ByteView;
namespace keys = orsena::ffi::keys;

// The lambda only forwards; the 32-byte check happens in keys::circle_key_id, whose std::expected
// result is handed back to call.
extern "C" uint32_t bind_orsena_ffi_fn_func_circle_key_id(ByteBuffer key, CallStatus* status) {
  return call(
      status, [](ByteView k) { return keys::circle_key_id(k); }, secret_arg<ByteView>("key", key));
}

// The result is a public key, so only the seed goes through secret_arg.
extern "C" ByteBuffer bind_orsena_ffi_fn_func_public_key(ByteBuffer seed, CallStatus* status) {
  return call(
      status, [](ByteView s) { return keys::public_key(s); }, secret_arg<ByteView>("seed", seed));
}

// Takes arg rather than secret_arg because a public key is not confidential, so its buffer needs
// no wiping.
extern "C" uint32_t bind_orsena_ffi_fn_func_public_key_id(ByteBuffer public_key,
                                                          CallStatus* status) {
  return call(
      status, [](ByteView pk) { return keys::public_key_id(pk); },
      arg<ByteView>("public_key", public_key));
}

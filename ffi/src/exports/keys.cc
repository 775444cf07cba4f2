// The exported key operations. The seed and the circle key are secrets: their argument
// buffers are wiped before release.

#include "boundary/frame.h"
#include "key_args/key_ids.h"
#include "orsena_ffi.h"

using orsena::core::bytes::View;
using orsena::ffi::boundary::arg;
using orsena::ffi::boundary::call;
using orsena::ffi::boundary::secret_arg;
namespace keys = orsena::ffi::keys;

extern "C" uint32_t bind_orsena_ffi_fn_func_circle_key_id(ByteBuffer key, CallStatus* status) {
  return call(
      status, [](View k) { return keys::circle_key_id(k); }, secret_arg<View>("key", key));
}

extern "C" ByteBuffer bind_orsena_ffi_fn_func_public_key(ByteBuffer seed, CallStatus* status) {
  return call(
      status, [](View s) { return keys::public_key(s); }, secret_arg<View>("seed", seed));
}

extern "C" uint32_t bind_orsena_ffi_fn_func_public_key_id(ByteBuffer public_key,
                                                          CallStatus* status) {
  return call(
      status, [](View pk) { return keys::public_key_id(pk); }, arg<View>("public_key", public_key));
}

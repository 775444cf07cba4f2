// The exported sealing and verification operations. The key argument of seal_wav and the trust
// argument of verify_wav hold secrets: their buffers are wiped before release. The wav argument
// is decoded as a view into its buffer, which lives until the call ends; seal_wav may instead
// take that buffer and return the sealed file in it.

#include "boundary/frame.h"
#include "orsena_ffi.h"
#include "operations/seal_verify.h"

using orsena::core::bytes::View;
using orsena::ffi::boundary::arg;
using orsena::ffi::boundary::call;
using orsena::ffi::boundary::ConsumableBytes;
using orsena::ffi::boundary::secret_arg;
namespace seal = orsena::ffi::seal;
namespace types = orsena::ffi::types;

extern "C" ByteBuffer bind_orsena_ffi_fn_func_seal_wav(ByteBuffer wav, ByteBuffer mode,
                                                       ByteBuffer key, uint32_t key_id,
                                                       uint64_t created_unix, uint32_t counter,
                                                       uint32_t chunk_frames, CallStatus* status) {
  return call(
      status,
      [=](ConsumableBytes& w, types::SealMode m, View k) {
        return seal::seal_wav(w, m, k, key_id, created_unix, counter, chunk_frames);
      },
      arg<ConsumableBytes>("wav", wav), arg<types::SealMode>("mode", mode),
      secret_arg<View>("key", key));
}

extern "C" ByteBuffer bind_orsena_ffi_fn_func_verify_wav(ByteBuffer wav, ByteBuffer trust,
                                                         CallStatus* status) {
  return call(
      status, [](View w, const types::Trust& t) { return seal::verify_wav(w, t); },
      arg<View>("wav", wav), secret_arg<types::Trust>("trust", trust));
}

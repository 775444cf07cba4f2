// The four exported buffer functions. Each goes through the frame, so a broken buffer or an
// impossible size comes back as call-status code 2, never as a crash.

#include "boundary/buffer.h"
#include "boundary/frame.h"
#include "orsena_ext.h"
#include "orsena_ffi.h"

using orsena::ffi::boundary::call;
using orsena::ffi::boundary::OwnedBuffer;

namespace {

// The frame refuses a call without a status; a buffer these take is released all the same, as
// every argument buffer is.
bool refused_without_status(ByteBuffer buf, const CallStatus* status) noexcept {
  if (status != nullptr) return false;
  orsena::ffi::boundary::release_quietly(buf, orsena::ffi::boundary::Secrecy::Public);
  return true;
}

}  // namespace

extern "C" ByteBuffer ffi_orsena_ffi_buffer_alloc(uint64_t size, CallStatus* status) {
  return call(status, [size] { return OwnedBuffer::zeroed(size); });
}

extern "C" ByteBuffer ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes bytes, CallStatus* status) {
  return call(status, [bytes] { return orsena::ffi::boundary::from_borrowed(bytes); });
}

extern "C" ByteBuffer ffi_orsena_ffi_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                    CallStatus* status) {
  if (refused_without_status(buf, status)) return ByteBuffer{0, 0, nullptr};
  return call(status, [buf, additional] {
    // On "capacity overflow" the buffer, already taken over, is released with this object.
    OwnedBuffer owned = OwnedBuffer::take_over(buf);
    owned.reserve(additional);
    return owned;
  });
}

extern "C" void ffi_orsena_ffi_buffer_free(ByteBuffer buf, CallStatus* status) {
  if (refused_without_status(buf, status)) return;
  call(status, [buf] { OwnedBuffer released = OwnedBuffer::take_over(buf); });
}

// orsena_ext's names of the same four functions: a binding of either interface manages its
// buffers through its own prefix, and a buffer of one may go to the other.

extern "C" ByteBuffer ffi_orsena_ext_buffer_alloc(uint64_t size, CallStatus* status) {
  return ffi_orsena_ffi_buffer_alloc(size, status);
}

extern "C" ByteBuffer ffi_orsena_ext_buffer_from_bytes(BorrowedBytes bytes, CallStatus* status) {
  return ffi_orsena_ffi_buffer_from_bytes(bytes, status);
}

extern "C" ByteBuffer ffi_orsena_ext_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                    CallStatus* status) {
  return ffi_orsena_ffi_buffer_reserve(buf, additional, status);
}

extern "C" void ffi_orsena_ext_buffer_free(ByteBuffer buf, CallStatus* status) {
  ffi_orsena_ffi_buffer_free(buf, status);
}

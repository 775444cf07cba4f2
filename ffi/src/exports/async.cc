// The exported asynchronous entry points: poll, cancel, complete and free for each result kind
// that a row of interface.inc names. Every kind shares one body per function, and all the cancels
// share one. Defined here with orsena_ffi.h in view, so the compiler holds each declaration there
// against its definition.

#include <string_view>

#include "async/future.h"
#include "boundary/buffer.h"
#include "orsena_ffi.h"

namespace orsena::ffi::async {
namespace {

// Nothing hands out a handle, so 0 (a handle never set, or cleared after free) is the value a
// caller passes by mistake. It names no call and is answered without touching any memory.
constexpr FutureHandle kNoCall = 0;

// Code 2 and the message, as for any misuse the library can only report.
void refuse(CallStatus& status, std::string_view message) noexcept {
  ByteBuffer text = boundary::empty_buffer();
  try {
    text = boundary::OwnedBuffer::copy_of(
               {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()})
               .release();
  } catch (...) {
    // No memory for the text: the code alone tells the caller.
  }
  status = CallStatus{CALL_INTERNAL_ERROR, text};
}

template <class R>
void poll(FutureHandle handle, FutureContinuation continuation, std::uint64_t callback_data) {
  // A continuation that cannot be called could never be told anything.
  if (continuation == nullptr) return;
  if (handle == kNoCall) {
    // Ready at once, so that the caller goes on to complete, which names the mistake.
    continuation(callback_data, FUTURE_READY);
    return;
  }
  Future<R>::from(handle).poll(continuation, callback_data);
}

void cancel(FutureHandle handle) {
  if (handle == kNoCall) return;
  FutureBase::from(handle).cancel();
}

template <class R>
R complete(FutureHandle handle, CallStatus* status) {
  // Without a status the outcome could not be told: it stays for a complete that has one.
  if (status == nullptr) {
    return R();  // zero, the null buffer, or nothing
  }
  if (handle == kNoCall) {
    refuse(*status, "no asynchronous call has handle 0");
    return R();  // zero, the null buffer, or nothing
  }
  return Future<R>::from(handle).complete(*status);
}

template <class R>
void free(FutureHandle handle) {
  if (handle == kNoCall) return;
  Future<R>::from(handle).free();
}

}  // namespace
}  // namespace orsena::ffi::async

#define ORSENA_FUTURE_ENTRY_POINTS(kind, R)                                                     \
  extern "C" void ffi_orsena_ffi_future_poll_##kind(                                            \
      FutureHandle handle, FutureContinuation continuation, uint64_t callback_data) {           \
    orsena::ffi::async::poll<R>(handle, continuation, callback_data);                           \
  }                                                                                             \
  extern "C" void ffi_orsena_ffi_future_cancel_##kind(FutureHandle handle) {                    \
    orsena::ffi::async::cancel(handle);                                                         \
  }                                                                                             \
  extern "C" R ffi_orsena_ffi_future_complete_##kind(FutureHandle handle, CallStatus* status) { \
    return orsena::ffi::async::complete<R>(handle, status);                                     \
  }                                                                                             \
  extern "C" void ffi_orsena_ffi_future_free_##kind(FutureHandle handle) {                      \
    orsena::ffi::async::free<R>(handle);                                                        \
  }

#define ORSENA_FUTURE_KIND(kind, R) ORSENA_FUTURE_ENTRY_POINTS(kind, R)
#include "meta/interface.inc"

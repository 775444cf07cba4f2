// The exported asynchronous entry points: poll, cancel, complete and free for each result kind
// that a row of interface.inc names. Every kind shares one body per function, and all the cancels
// share one. Defined here with orsena_ffi.h in view, so the compiler holds each declaration there
// against its definition.

#include "async/future.h"
#include "orsena_ffi.h"

namespace orsena::ffi::async {
namespace {

template <class R>
void poll(FutureHandle handle, FutureContinuation continuation, std::uint64_t callback_data) {
  Future<R>::from(handle).poll(continuation, callback_data);
}

void cancel(FutureHandle handle) {
  FutureBase::from(handle).cancel();
}

template <class R>
R complete(FutureHandle handle, CallStatus* status) {
  return Future<R>::from(handle).complete(*status);
}

template <class R>
void free(FutureHandle handle) {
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

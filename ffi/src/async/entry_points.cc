// The exported asynchronous entry points: poll, cancel, complete and free for each of the twelve
// result kinds. Every kind shares one body per function, and all twelve cancels share one.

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

ORSENA_FUTURE_ENTRY_POINTS(u8, uint8_t)
ORSENA_FUTURE_ENTRY_POINTS(i8, int8_t)
ORSENA_FUTURE_ENTRY_POINTS(u16, uint16_t)
ORSENA_FUTURE_ENTRY_POINTS(i16, int16_t)
ORSENA_FUTURE_ENTRY_POINTS(u32, uint32_t)
ORSENA_FUTURE_ENTRY_POINTS(i32, int32_t)
ORSENA_FUTURE_ENTRY_POINTS(u64, uint64_t)
ORSENA_FUTURE_ENTRY_POINTS(i64, int64_t)
ORSENA_FUTURE_ENTRY_POINTS(f32, float)
ORSENA_FUTURE_ENTRY_POINTS(f64, double)
ORSENA_FUTURE_ENTRY_POINTS(byte_buffer, ByteBuffer)
ORSENA_FUTURE_ENTRY_POINTS(void, void)

/* orsena_ffi.h: the C interface of the Orsena library.
 *
 * (Conventions: buffers, call status and ownership are described here once.)
 */
#ifndef ORSENA_FFI_H
#define ORSENA_FFI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORSENA_FFI_EXPORT __attribute__((visibility("default")))
#else
#define ORSENA_FFI_EXPORT
#endif

typedef struct ByteBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} ByteBuffer;

typedef struct BorrowedBytes {
  int32_t len;
  const uint8_t* data;
} BorrowedBytes;

typedef struct CallStatus {
  int8_t code;
  ByteBuffer error_buf;
} CallStatus;

enum { CALL_SUCCESS = 0, CALL_ERROR = 1, CALL_INTERNAL_ERROR = 2, CALL_CANCELLED = 3 };

/* ---- contract version and interface checksums ---- */

ORSENA_FFI_EXPORT uint32_t ffi_orsena_ffi_contract_version(void);

/* ---- buffer management ---- */

/* ---- operations ---- */

/* ---- asynchronous entry points ----
 *
 * A FutureHandle names one asynchronous call in progress. No operation of this library is
 * asynchronous, so nothing here ever hands one out; the functions exist because the contract
 * includes them. There is one set of four per result kind (the suffix), and for a handle they do:
 *
 * ffi_orsena_ffi_future_poll_<kind>: runs the call one step if it has not finished, then
 *   invokes `continuation(callback_data, FUTURE_READY)` once it has finished or was cancelled,
 *   or stores the continuation until the call signals progress, when it is invoked with
 *   FUTURE_POLL_AGAIN. A continuation stored by an earlier poll is replaced, and invoked with its
 *   own callback_data and FUTURE_POLL_AGAIN. The continuation may run on the polling thread
 *   before poll returns or later on another thread, never with a lock of the call held.
 * ffi_orsena_ffi_future_cancel_<kind>: marks the call cancelled; a stored continuation is
 *   invoked with FUTURE_READY, and every later poll answers FUTURE_READY at once.
 * ffi_orsena_ffi_future_complete_<kind>: takes the outcome, once. On success returns the value
 *   and leaves `status` alone; on failure copies the call's code (1 or 2) and error_buf into
 *   `status` (error_buf then belongs to the caller) and returns zero, or the null buffer. With no
 *   outcome to take (cancelled, unfinished or already completed) sets code CALL_CANCELLED with an
 *   empty error_buf that owns nothing and returns zero.
 * ffi_orsena_ffi_future_free_<kind>: cancels the call, releases what it still holds and ends the
 *   handle; the handle must not be used again.
 *
 * Order for a caller: poll until the continuation reports FUTURE_READY, complete once, free.
 * Cancel may come at any time before free. The functions of one handle may be called from
 * different threads. */

typedef uint64_t FutureHandle;

/* Told the state of a polled call: FUTURE_READY or FUTURE_POLL_AGAIN. */
typedef void (*FutureContinuation)(uint64_t callback_data, int8_t poll_result);

enum {
  FUTURE_READY = 0,     /* finished or cancelled: call complete */
  FUTURE_POLL_AGAIN = 1 /* may have progressed: poll again */
};

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_u8(FutureHandle handle,
                                                     FutureContinuation continuation,
                                                     uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_u8(FutureHandle handle);
ORSENA_FFI_EXPORT uint8_t ffi_orsena_ffi_future_complete_u8(FutureHandle handle,
                                                            CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_u8(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_i8(FutureHandle handle,
                                                     FutureContinuation continuation,
                                                     uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_i8(FutureHandle handle);
ORSENA_FFI_EXPORT int8_t ffi_orsena_ffi_future_complete_i8(FutureHandle handle, CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_i8(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_u16(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_u16(FutureHandle handle);
ORSENA_FFI_EXPORT uint16_t ffi_orsena_ffi_future_complete_u16(FutureHandle handle,
                                                              CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_u16(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_i16(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_i16(FutureHandle handle);
ORSENA_FFI_EXPORT int16_t ffi_orsena_ffi_future_complete_i16(FutureHandle handle,
                                                             CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_i16(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_u32(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_u32(FutureHandle handle);
ORSENA_FFI_EXPORT uint32_t ffi_orsena_ffi_future_complete_u32(FutureHandle handle,
                                                              CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_u32(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_i32(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_i32(FutureHandle handle);
ORSENA_FFI_EXPORT int32_t ffi_orsena_ffi_future_complete_i32(FutureHandle handle,
                                                             CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_i32(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_u64(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_u64(FutureHandle handle);
ORSENA_FFI_EXPORT uint64_t ffi_orsena_ffi_future_complete_u64(FutureHandle handle,
                                                              CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_u64(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_i64(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_i64(FutureHandle handle);
ORSENA_FFI_EXPORT int64_t ffi_orsena_ffi_future_complete_i64(FutureHandle handle,
                                                             CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_i64(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_f32(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_f32(FutureHandle handle);
ORSENA_FFI_EXPORT float ffi_orsena_ffi_future_complete_f32(FutureHandle handle, CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_f32(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_f64(FutureHandle handle,
                                                      FutureContinuation continuation,
                                                      uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_f64(FutureHandle handle);
ORSENA_FFI_EXPORT double ffi_orsena_ffi_future_complete_f64(FutureHandle handle,
                                                            CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_f64(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_byte_buffer(FutureHandle handle,
                                                              FutureContinuation continuation,
                                                              uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_byte_buffer(FutureHandle handle);
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ffi_future_complete_byte_buffer(FutureHandle handle,
                                                                        CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_byte_buffer(FutureHandle handle);

ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_poll_void(FutureHandle handle,
                                                       FutureContinuation continuation,
                                                       uint64_t callback_data);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_cancel_void(FutureHandle handle);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_complete_void(FutureHandle handle, CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ffi_future_free_void(FutureHandle handle);

/* ---- interface description records ---- */

/* Each record describes one element of the interface for a binding generator: the namespace, an
 * operation, a record type, an enumeration or the error type. A record is self-delimiting: a
 * 10-byte head (the magic "ORSM", format version 1, record kind, and a big-endian signed 32-bit
 * body length B) followed by B bytes of body, so it is 10 + B bytes long. The layout of the
 * bodies is in docs/interface-records.md. The records are constant data owned by the library;
 * read them, never write or release them. */
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_NAMESPACE_ORSENA_FFI[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_DECIDE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY_ID[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_SEAL_WAV[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_FUNC_VERIFY_WAV[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_RECORD_TRUST[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_RECORD_CONTACT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_RECORD_REPORT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_ENUM_SEALMODE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_ENUM_SEALCHECK[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_ENUM_VERDICT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_FFI_ERROR_ORSENAERROR[];

#ifdef __cplusplus
}
#endif

#endif /* ORSENA_FFI_H */

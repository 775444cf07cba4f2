/* orsena_ffi.h: the C interface of the Orsena library.
 *
 * Orsena seals 16-bit PCM WAV files and verifies them. It keeps no state between calls, starts
 * no threads and needs no initialisation: any thread may call any function at any time.
 *
 * Conventions, stated once for every function below:
 *
 * Values. Integers travel as plain arguments and results. Every other value travels in a
 * ByteBuffer holding exactly one value in its big-endian wire form; a byte string, even as a
 * whole argument or result, starts with its signed 32-bit count.
 *
 * Buffers. A ByteBuffer is one of: the null buffer (data NULL, capacity 0, len 0), accepted
 * everywhere as zero bytes; an empty buffer that owns nothing (data not NULL, capacity 0, len
 * 0; the library's own have data == (uint8_t*)1, never to be dereferenced); or a buffer that
 * owns `capacity` bytes of which the first `len` are meaningful. Storage comes only from this
 * library and goes back only to it: through ffi_orsena_ffi_buffer_free, or by passing the
 * buffer as an argument. A buffer with data NULL and a non-zero capacity or length, or with
 * len > capacity, is refused with code 2 and not released.
 *
 * Ownership. Every ByteBuffer passed as an argument, to any function, belongs to the library
 * from the call on and is released by it whatever the outcome: do not use, free or pass it
 * again. Every ByteBuffer returned by a successful call, and the error_buf of a failed one,
 * belongs to the caller, who frees it with ffi_orsena_ffi_buffer_free. BorrowedBytes stay the
 * caller's; the library copies what it keeps.
 *
 * Call status. Functions that can fail take a CallStatus* last. Set its code to CALL_SUCCESS
 * (and error_buf to the null buffer) before each call: on success the library writes neither
 * field. On failure it overwrites error_buf without reading or freeing it, and sets code:
 *   CALL_ERROR          error_buf holds the operation's OrsenaError in wire form (signed 32-bit
 *                       variant index: 1 InvalidArgument, 2 File; then the reason string);
 *   CALL_INTERNAL_ERROR error_buf holds a UTF-8 message, len bytes, no count, no terminating
 *                       zero: an argument that did not decode ("Failed to convert arg
 *                       '<name>':\n..."), or an internal failure.
 * A failed call returns the null buffer or 0, which needs no release. A NULL status can be told
 * nothing: such a call does nothing but release its argument buffers, and returns the null
 * buffer or 0.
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

/* ffi_orsena_ffi_contract_version: the version of these calling conventions, also the major
 * number of the library's soname. Compare it, and every checksum below, with what the caller was
 * generated for before the first call. */
ORSENA_FFI_EXPORT uint32_t ffi_orsena_ffi_contract_version(void);

/* bind_orsena_ffi_checksum_func_<op>: a constant that identifies the interface shape of one
 * operation (name, parameters, result and error types). */
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_circle_key_id(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_decide(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_public_key(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_public_key_id(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_seal_wav(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ffi_checksum_func_verify_wav(void);

/* ---- buffer management ---- */

/* ffi_orsena_ffi_buffer_alloc: a caller-owned buffer of `size` zero bytes, len == capacity ==
 * size (lower len if you write fewer). size 0 gives the empty buffer; size >= 2^63 fails with
 * "capacity overflow". */
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ffi_buffer_alloc(uint64_t size, CallStatus* status);

/* ffi_orsena_ffi_buffer_from_bytes: a caller-owned copy of the borrowed bytes, which stay the
 * caller's. NULL data with a non-zero len, or a negative len, fails. */
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes bytes,
                                                              CallStatus* status);

/* ffi_orsena_ffi_buffer_reserve: consumes `buf` and returns a caller-owned buffer with the same
 * len and bytes and room for at least `additional` more. Unchanged (same data) if it already
 * has room; otherwise grown to max(2 * capacity, len + additional, 8), and the old data is no
 * longer valid. On failure `buf` is released (unless it was refused as invalid). */
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ffi_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                           CallStatus* status);

/* ffi_orsena_ffi_buffer_free: consumes and releases `buf`. The null and empty buffers are
 * accepted and release nothing. */
ORSENA_FFI_EXPORT void ffi_orsena_ffi_buffer_free(ByteBuffer buf, CallStatus* status);

/* ---- operations ---- */

/* bind_orsena_ffi_fn_func_circle_key_id: consumes `key` (byte string, the 32-byte circle
 * secret; wiped before release) and returns its recommended key identifier. CALL_ERROR
 * InvalidArgument if the key is not 32 bytes. */
ORSENA_FFI_EXPORT uint32_t bind_orsena_ffi_fn_func_circle_key_id(ByteBuffer key,
                                                                 CallStatus* status);

/* bind_orsena_ffi_fn_func_public_key: consumes `seed` (byte string, a 32-byte Ed25519 seed;
 * wiped before release) and returns a caller-owned byte string: the 32-byte public key (36
 * bytes with its count). CALL_ERROR InvalidArgument if the seed is not 32 bytes. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ffi_fn_func_public_key(ByteBuffer seed,
                                                                CallStatus* status);

/* bind_orsena_ffi_fn_func_public_key_id: consumes `public_key` (byte string, 32 bytes, not
 * checked to be a curve point) and returns the key identifier that public-mode manifests carry
 * for it. CALL_ERROR InvalidArgument if it is not 32 bytes. */
ORSENA_FFI_EXPORT uint32_t bind_orsena_ffi_fn_func_public_key_id(ByteBuffer public_key,
                                                                 CallStatus* status);

/* bind_orsena_ffi_fn_func_seal_wav: consumes `wav` (byte string, the whole 16-bit PCM WAV file),
 * `mode` (SealMode) and `key` (byte string, the 32-byte circle secret or Ed25519 seed; wiped
 * before release), and returns a caller-owned byte string: the sealed file, its count first.
 * Unless the input already carries a seal, the result is built in the storage `wav` arrived in,
 * so a large recording is not held twice. `key_id` is written into circle-mode manifests and
 * ignored in public mode; `created_unix` and `counter` are written unchanged; `chunk_frames` is the
 * unit of tamper localization. Arguments are decoded in order wav, mode, key; the first that fails
 * is named and the rest are released. CALL_ERROR InvalidArgument if the key is not 32 bytes; File
 * if the file cannot be sealed. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ffi_fn_func_seal_wav(
    ByteBuffer wav, ByteBuffer mode, ByteBuffer key, uint32_t key_id, uint64_t created_unix,
    uint32_t counter, uint32_t chunk_frames, CallStatus* status);

/* bind_orsena_ffi_fn_func_verify_wav: consumes `wav` (byte string, the whole WAV file) and
 * `trust` (Trust; wiped before release, as it may hold the circle secret), and returns a
 * caller-owned Report buffer. Every finding about the seal, a missing or broken one included,
 * is in the Report. CALL_ERROR InvalidArgument if a trusted key is present and not 32 bytes
 * (circle_key first); File if the WAV file cannot be read. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ffi_fn_func_verify_wav(ByteBuffer wav, ByteBuffer trust,
                                                                CallStatus* status);

/* bind_orsena_ffi_fn_func_decide: consumes `check` (SealCheck) and `contact` (optional Contact;
 * tag 0 when the speaker is not a known contact) and returns a caller-owned Verdict buffer (4
 * bytes). Never CALL_ERROR. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ffi_fn_func_decide(ByteBuffer check, ByteBuffer contact,
                                                            CallStatus* status);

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
 * Handle 0 names no call, and no function touches memory for it: poll invokes the continuation
 *   with FUTURE_READY, cancel and free do nothing, and complete sets code CALL_INTERNAL_ERROR
 *   with a message in error_buf and returns zero. A poll with a NULL continuation does nothing;
 *   a complete with a NULL status returns zero and leaves the outcome for a later complete.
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
 * 10-byte head (the magic "ORSM", format version 2, record kind, and a big-endian signed 32-bit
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

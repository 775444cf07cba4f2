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
 * A failed call returns the null buffer or 0, which needs no release.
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

enum {
  CALL_SUCCESS = 0,
  CALL_ERROR = 1,
  CALL_INTERNAL_ERROR = 2,
  CALL_CANCELLED = 3
};

/* ---- contract version and interface checksums ---- */

/* ffi_orsena_ffi_contract_version: the version of these calling conventions, 30. Compare it,
 * and every checksum below, with what the caller was generated for before the first call. */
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

/* bind_orsena_ffi_fn_func_decide: consumes `check` (SealCheck) and `contact` (optional Contact;
 * tag 0 when the speaker is not a known contact) and returns a caller-owned Verdict buffer (4
 * bytes). Never CALL_ERROR. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ffi_fn_func_decide(ByteBuffer check, ByteBuffer contact,
                                                            CallStatus* status);

/* ---- asynchronous entry points ---- */

/* ---- interface description records ---- */

#ifdef __cplusplus
}
#endif

#endif /* ORSENA_FFI_H */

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

enum {
  CALL_SUCCESS = 0,
  CALL_ERROR = 1,
  CALL_INTERNAL_ERROR = 2,
  CALL_CANCELLED = 3
};

/* ---- contract version and interface checksums ---- */

ORSENA_FFI_EXPORT uint32_t ffi_orsena_ffi_contract_version(void);

/* ---- buffer management ---- */

/* ---- operations ---- */

/* ---- asynchronous entry points ---- */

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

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

#ifdef __cplusplus
}
#endif

#endif /* ORSENA_FFI_H */

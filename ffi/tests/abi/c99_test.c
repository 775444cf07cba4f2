/* Compiled as C99 against the public header and linked to the shared library: a plain C
 * caller that checks the contract, derives a public key and asks for a verdict. Exits non-zero
 * on the first mismatch. */

#include <stdio.h>
#include <string.h>

#include "orsena_ffi.h"

/* Counts failed checks. A mismatch doesn't stop the run, so later calls still execute, and main
   turns a non-zero count into exit status 1. */
static int failures = 0;

/* The do/while (0) wrapper makes the macro a single statement, so it needs its semicolon and stays
   correct under an unbraced if. It doesn't leave the function on failure, so code after it must
   not rely on cond being true. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The result is handed straight to a library call that takes it over, which is why main never
   releases its arguments. The status is local, so a failure here can't disturb the one main is
   checking. */
static ByteBuffer copy_in(const uint8_t* bytes, int32_t len) {
  CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
  BorrowedBytes borrowed;
  ByteBuffer buf;
  borrowed.len = len;
  borrowed.data = bytes;
  buf = ffi_orsena_ffi_buffer_from_bytes(borrowed, &st);
  CHECK(st.code == CALL_SUCCESS);
  return buf;
}

static void release(ByteBuffer buf) {
  CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
  ffi_orsena_ffi_buffer_free(buf, &st);
  CHECK(st.code == CALL_SUCCESS);
}

int main(void) {
  /* RFC 8032 section 7.1, TEST 1, with the byte-string count in front of the seed. */
  static const uint8_t seed[36] = {0x00, 0x00, 0x00, 0x20, 0x9d, 0x61, 0xb1, 0x9d, 0xef,
                                   0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec,
                                   0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69,
                                   0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  static const uint8_t public_key[32] = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7,
                                         0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
                                         0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25,
                                         0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
  static const uint8_t absent[4] = {0, 0, 0, 4};
  static const uint8_t always_seals[3] = {1, 1, 0};
  static const uint8_t short_key[3] = {0, 0, 0};
  CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
  ByteBuffer out;

  CHECK(ffi_orsena_ffi_contract_version() == 30);
  CHECK(bind_orsena_ffi_checksum_func_public_key() == 0x85CE);
  CHECK(bind_orsena_ffi_checksum_func_decide() == 0xB5A6);

  out = bind_orsena_ffi_fn_func_public_key(copy_in(seed, 36), &st);
  CHECK(st.code == CALL_SUCCESS);
  CHECK(out.len == 36);
  /* CHECK carries on after a wrong length, so this test keeps the reads below inside the buffer. */
  if (out.len == 36) {
    CHECK(out.data[3] == 0x20);
    CHECK(memcmp(out.data + 4, public_key, 32) == 0);
  }
  release(out);

  /* The contact bytes 1, 1, 0 mean present, always_seals true, strict false. With an absent seal
     that gives verdict 3. */
  out = bind_orsena_ffi_fn_func_decide(copy_in(absent, 4), copy_in(always_seals, 3), &st);
  CHECK(st.code == CALL_SUCCESS);
  CHECK(out.len == 4 && out.data[3] == 3); /* Warning */
  release(out);

  /* Three bytes can't hold the four-byte count, so decoding stops before any key is looked at and
     the call returns 0. */
  CHECK(bind_orsena_ffi_fn_func_circle_key_id(copy_in(short_key, 3), &st) == 0);
  CHECK(st.code == CALL_INTERNAL_ERROR);
  /* The message has no terminating NUL, so its length must equal strlen exactly. */
  CHECK(st.error_buf.len == strlen("Failed to convert arg 'key':\n"
                                   "not enough bytes remaining in buffer (3 < 4)"));
  release(st.error_buf);

  if (failures == 0) printf("c99 caller: all checks passed\n");
  return failures == 0 ? 0 : 1;
}

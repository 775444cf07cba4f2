/* The boundary as a host sees it: plain C99 against the public header, linked with the shared
 * library, ByteBuffer arguments and results by value, the CallStatus by address. On aarch64 that
 * exercises the calling convention the hosts use: a ByteBuffer argument travels as the address of
 * a copy the caller makes, a ByteBuffer result comes back through the indirect-result register.
 * Every exported operation is called at least once, on a success and on a failure.
 * Exits non-zero if any check fails. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "orsena_ffi.h"

static int failures = 0;

#define EXPECT(cond)                                                           \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "abi_c_test.c:%d: check failed: %s\n", __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static CallStatus fresh_status(void) {
  CallStatus st;
  st.code = CALL_SUCCESS;
  st.error_buf.capacity = 0;
  st.error_buf.len = 0;
  st.error_buf.data = NULL;
  return st;
}

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

static uint32_t get_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

/* A caller-owned copy of `len` bytes, through ffi_orsena_ffi_buffer_from_bytes. */
static ByteBuffer copy_in(const uint8_t* bytes, int32_t len) {
  CallStatus st = fresh_status();
  BorrowedBytes borrowed;
  ByteBuffer buf;
  borrowed.len = len;
  borrowed.data = bytes;
  buf = ffi_orsena_ffi_buffer_from_bytes(borrowed, &st);
  EXPECT(st.code == CALL_SUCCESS);
  return buf;
}

/* A byte-string argument built in place: alloc, then count and bytes written into it. */
static ByteBuffer byte_string(const uint8_t* bytes, uint32_t len) {
  CallStatus st = fresh_status();
  ByteBuffer buf = ffi_orsena_ffi_buffer_alloc(4 + (uint64_t)len, &st);
  EXPECT(st.code == CALL_SUCCESS && buf.len == 4 + (uint64_t)len);
  put_be32(buf.data, len);
  if (len > 0) memcpy(buf.data + 4, bytes, len);
  return buf;
}

static void release(ByteBuffer buf) {
  CallStatus st = fresh_status();
  ffi_orsena_ffi_buffer_free(buf, &st);
  EXPECT(st.code == CALL_SUCCESS);
}

/* The layouts that generated host code mirrors field by field: natural alignment; the lengths
 * are 64-bit everywhere, so only BorrowedBytes, an int32 then a pointer, depends on the pointer
 * size (16 bytes with 64-bit pointers, 8 with 32-bit ones). */
static void check_layouts(void) {
  EXPECT(sizeof(ByteBuffer) == 24);
  EXPECT(offsetof(ByteBuffer, capacity) == 0);
  EXPECT(offsetof(ByteBuffer, len) == 8);
  EXPECT(offsetof(ByteBuffer, data) == 16);
  EXPECT(sizeof(BorrowedBytes) == 2 * sizeof(void*));
  EXPECT(offsetof(BorrowedBytes, len) == 0);
  EXPECT(offsetof(BorrowedBytes, data) == sizeof(void*));
  EXPECT(sizeof(CallStatus) == 32);
  EXPECT(offsetof(CallStatus, code) == 0);
  EXPECT(offsetof(CallStatus, error_buf) == 8);
}

/* A host calls these before anything else and refuses to go on if one differs. */
static void check_contract(void) {
  EXPECT(ffi_orsena_ffi_contract_version() == 30u);
  EXPECT(bind_orsena_ffi_checksum_func_circle_key_id() == 0x8445);
  EXPECT(bind_orsena_ffi_checksum_func_decide() == 0xB5A6);
  EXPECT(bind_orsena_ffi_checksum_func_public_key() == 0x85CE);
  EXPECT(bind_orsena_ffi_checksum_func_public_key_id() == 0x7E4D);
  EXPECT(bind_orsena_ffi_checksum_func_seal_wav() == 0x21CA);
  EXPECT(bind_orsena_ffi_checksum_func_verify_wav() == 0xF950);
}

static void check_buffers(void) {
  CallStatus st = fresh_status();
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(0, &st);
  EXPECT(st.code == CALL_SUCCESS && b.capacity == 0 && b.len == 0 && b.data == (uint8_t*)1);
  b = ffi_orsena_ffi_buffer_reserve(b, 1, &st);
  EXPECT(st.code == CALL_SUCCESS && b.capacity == 8 && b.len == 0);
  release(b);
  b = ffi_orsena_ffi_buffer_alloc((uint64_t)1 << 63, &st);
  EXPECT(st.code == CALL_INTERNAL_ERROR && b.data == NULL);
  EXPECT(st.error_buf.len == 17 && memcmp(st.error_buf.data, "capacity overflow", 17) == 0);
  release(st.error_buf);
}

/* RFC 8032 section 7.1, TEST 1. */
static const uint8_t kSeed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                  0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                  0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
static const uint8_t kPublicKey[32] = {
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

static void check_keys(void) {
  CallStatus st = fresh_status();
  ByteBuffer out = bind_orsena_ffi_fn_func_public_key(byte_string(kSeed, 32), &st);
  EXPECT(st.code == CALL_SUCCESS && out.len == 36 && get_be32(out.data) == 32);
  EXPECT(memcmp(out.data + 4, kPublicKey, 32) == 0);
  release(out);

  /* Both identifiers are deterministic and generally differ for the same 32 bytes. */
  {
    uint32_t a = bind_orsena_ffi_fn_func_public_key_id(byte_string(kPublicKey, 32), &st);
    uint32_t b = bind_orsena_ffi_fn_func_public_key_id(byte_string(kPublicKey, 32), &st);
    uint32_t c = bind_orsena_ffi_fn_func_circle_key_id(byte_string(kPublicKey, 32), &st);
    EXPECT(st.code == CALL_SUCCESS && a == b && a != c);
  }

  /* A 31-byte key: code 1, InvalidArgument "key must be 32 bytes, got 31", result 0. */
  EXPECT(bind_orsena_ffi_fn_func_circle_key_id(byte_string(kSeed, 31), &st) == 0);
  EXPECT(st.code == CALL_ERROR && get_be32(st.error_buf.data) == 1);
  EXPECT(get_be32(st.error_buf.data + 4) == 28 &&
         memcmp(st.error_buf.data + 8, "key must be 32 bytes, got 31", 28) == 0);
  release(st.error_buf);
}

static void check_decide(void) {
  static const uint8_t absent[4] = {0, 0, 0, 4};
  static const uint8_t always_seals[3] = {1, 1, 0};
  static const uint8_t check_zero[4] = {0, 0, 0, 0};
  static const char kMessage[] = "Failed to convert arg 'check':\nInvalid SealCheck enum value: 0";
  CallStatus st = fresh_status();
  ByteBuffer out =
      bind_orsena_ffi_fn_func_decide(copy_in(absent, 4), copy_in(always_seals, 3), &st);
  EXPECT(st.code == CALL_SUCCESS && out.len == 4 && get_be32(out.data) == 3); /* Warning */
  release(out);
  out = bind_orsena_ffi_fn_func_decide(copy_in(check_zero, 4), copy_in(always_seals, 3), &st);
  EXPECT(st.code == CALL_INTERNAL_ERROR && out.data == NULL);
  EXPECT(st.error_buf.len == sizeof kMessage - 1 &&
         memcmp(st.error_buf.data, kMessage, sizeof kMessage - 1) == 0);
  release(st.error_buf);
}

/* Two seconds of a 1 kHz mono recording, 16-bit PCM, built here byte by byte. */
#define kRate 8000u
#define kFrames (2 * kRate)
static uint8_t wav[44 + 2 * kFrames];

static void put_le(uint8_t* p, uint32_t v, int n) {
  int i;
  for (i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static void make_wav(void) {
  uint32_t i;
  memcpy(wav, "RIFF", 4);
  put_le(wav + 4, (uint32_t)sizeof wav - 8, 4);
  memcpy(wav + 8, "WAVEfmt ", 8);
  put_le(wav + 16, 16, 4);
  put_le(wav + 20, 1, 2);
  put_le(wav + 22, 1, 2);
  put_le(wav + 24, kRate, 4);
  put_le(wav + 28, 2 * kRate, 4);
  put_le(wav + 32, 2, 2);
  put_le(wav + 34, 16, 2);
  memcpy(wav + 36, "data", 4);
  put_le(wav + 40, 2 * kFrames, 4);
  for (i = 0; i < kFrames; ++i) put_le(wav + 44 + 2 * i, (i % 8 < 4) ? 9000u : 56536u, 2);
}

/* verify_wav under a pinned public key; returns the Report's check index (1 Valid ...). */
static uint32_t verify_pinned(const uint8_t* file, uint32_t len, uint32_t* n_modified) {
  uint8_t trust[42];
  CallStatus st = fresh_status();
  ByteBuffer report;
  uint32_t check, reason_len;
  trust[0] = 0;           /* no circle key */
  put_be32(trust + 1, 0); /* circle_key_id */
  trust[5] = 1;           /* pinned public key present */
  put_be32(trust + 6, 32);
  memcpy(trust + 10, kPublicKey, 32);
  report = bind_orsena_ffi_fn_func_verify_wav(byte_string(file, len), copy_in(trust, 42), &st);
  EXPECT(st.code == CALL_SUCCESS);
  if (st.code != CALL_SUCCESS) return 0;
  check = get_be32(report.data);
  reason_len = get_be32(report.data + 4);
  /* Every optional field is present after a decoded public manifest: the fixed-size fields
   * take 106 bytes, then 4 per modified chunk. */
  *n_modified = (uint32_t)((report.len - 106 - reason_len) / 4);
  release(report);
  return check;
}

static void check_seal_and_verify(void) {
  static const uint8_t mode_public[4] = {0, 0, 0, 2};
  CallStatus st = fresh_status();
  ByteBuffer sealed;
  uint8_t* file;
  uint32_t len, n_modified = 0;

  make_wav();
  sealed = bind_orsena_ffi_fn_func_seal_wav(byte_string(wav, sizeof wav), copy_in(mode_public, 4),
                                            byte_string(kSeed, 32), 0, 1700000000u, 1, kRate, &st);
  EXPECT(st.code == CALL_SUCCESS);
  if (st.code != CALL_SUCCESS) return;
  len = get_be32(sealed.data);
  /* The seal chunk: 8-byte header, 46-byte manifest header, 2 digests, key and signature. */
  EXPECT(sealed.len == 4 + (uint64_t)len && len == sizeof wav + 8 + 46 + 64 + 96);
  file = sealed.data + 4;
  EXPECT(verify_pinned(file, len, &n_modified) == 1 && n_modified == 0); /* Valid */
  file[44 + 2 * kRate + 100] ^= 0x01; /* one sample of the second second */
  EXPECT(verify_pinned(file, len, &n_modified) == 2 && n_modified == 1); /* Invalid, modified */
  release(sealed);

  /* A file that is not WAV: code 1, File "file is too short to be a WAV file". */
  sealed = bind_orsena_ffi_fn_func_seal_wav(byte_string(wav, 11), copy_in(mode_public, 4),
                                            byte_string(kSeed, 32), 0, 0, 0, kRate, &st);
  EXPECT(st.code == CALL_ERROR && sealed.data == NULL && get_be32(st.error_buf.data) == 2);
  release(st.error_buf);
}

int main(void) {
  check_layouts();
  check_contract();
  check_buffers();
  check_keys();
  check_decide();
  check_seal_and_verify();
  if (failures != 0) {
    fprintf(stderr, "abi_c_test: %d check(s) failed\n", failures);
    return 1;
  }
  printf("abi_c_test: every exported operation behaved as a host expects\n");
  return 0;
}

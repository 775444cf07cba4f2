/* The boundary as a host sees it: plain C99 against the public header, linked with the shared
 * library, ByteBuffer arguments and results by value, the CallStatus by address. On aarch64 that
 * exercises the calling convention the hosts use: a ByteBuffer argument travels as the address of
 * a copy the caller makes, a ByteBuffer result comes back through the indirect-result register.
 * Exits non-zero if any check fails. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "orsena_ffi.h"

static int expect(int ok, const char* what, int line) {
  if (!ok) fprintf(stderr, "abi_c_test.c:%d: check failed: %s\n", line, what);
  return ok ? 0 : 1;
}

/* Evaluates to the number of failures, 0 or 1, so that checks add up. */
#define EXPECT(cond) expect((cond), #cond, __LINE__)

/* The layouts that generated host code mirrors field by field: natural alignment, 64-bit
 * pointers. */
static int check_layouts(void) {
  int failed = 0;
  failed += EXPECT(sizeof(ByteBuffer) == 24);
  failed += EXPECT(offsetof(ByteBuffer, capacity) == 0);
  failed += EXPECT(offsetof(ByteBuffer, len) == 8);
  failed += EXPECT(offsetof(ByteBuffer, data) == 16);
  failed += EXPECT(sizeof(BorrowedBytes) == 16);
  failed += EXPECT(offsetof(BorrowedBytes, len) == 0);
  failed += EXPECT(offsetof(BorrowedBytes, data) == 8);
  failed += EXPECT(sizeof(CallStatus) == 32);
  failed += EXPECT(offsetof(CallStatus, code) == 0);
  failed += EXPECT(offsetof(CallStatus, error_buf) == 8);
  return failed;
}

/* A host calls this before anything else and refuses to go on if it differs. */
static int check_contract_version(void) {
  int failed = 0;
  failed += EXPECT(ffi_orsena_ffi_contract_version() == 30u);
  failed += EXPECT(ffi_orsena_ffi_contract_version() == 30u);
  return failed;
}

/* Further checks go here, one function per group of exported functions, each added to main
 * once the functions it calls are exported:
 *  - the checksum functions, beside the contract version;
 *  - the buffer functions, called with ByteBuffer and BorrowedBytes by value and a CallStatus
 *    whose code is set to 0 and error_buf to the null buffer before each call;
 *  - the operations, building their arguments with the buffer functions, taking results by
 *    value, reading the status code and releasing every returned buffer and error_buf. */

int main(void) {
  int failed = 0;
  failed += check_layouts();
  failed += check_contract_version();
  if (failed != 0) {
    fprintf(stderr, "abi_c_test: %d check(s) failed\n", failed);
    return 1;
  }
  return 0;
}

/* A C99 caller of the installed library. */
#include <orsena_ffi.h>
#include <stdio.h>

int main(void) {
  uint32_t version = ffi_orsena_ffi_contract_version();
  if (version != 30) {
    fprintf(stderr, "unexpected contract version %u\n", (unsigned)version);
    return 1;
  }
  printf("contract version %u\n", (unsigned)version);
  return 0;
}

/*
 * Reports the interface's contract version as a fixed number, 30.
 */
#include "orsena_ffi.h"

extern "C" uint32_t ffi_orsena_ffi_contract_version(void) {
  return 30;
}

// The contract version, given in interface.inc; the build gives the soname the same number.

#include "orsena_ext.h"
#include "orsena_ffi.h"

#define ORSENA_CONTRACT_VERSION(version)                      \
  extern "C" uint32_t ffi_orsena_ffi_contract_version(void) { \
    return version;                                           \
  }
#include "meta/interface.inc"

#define ORSENA_CONTRACT_VERSION(version)                      \
  extern "C" uint32_t ffi_orsena_ext_contract_version(void) { \
    return version;                                           \
  }
#include "meta/ext_interface.inc"

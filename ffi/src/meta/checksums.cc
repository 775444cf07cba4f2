// Interface checksums: one constant per operation, fixed by the shape of its interface and
// given in its row of interface.inc. A caller compares them with the values it was generated
// for before its first call.

#include "orsena_ext.h"
#include "orsena_ffi.h"

#define ORSENA_OPERATION(op, OP, checksum, ...)                  \
  extern "C" uint16_t bind_orsena_ffi_checksum_func_##op(void) { \
    return checksum;                                             \
  }
#include "meta/interface.inc"

#define ORSENA_OPERATION(op, OP, checksum, ...)                  \
  extern "C" uint16_t bind_orsena_ext_checksum_func_##op(void) { \
    return checksum;                                             \
  }
#include "meta/ext_interface.inc"

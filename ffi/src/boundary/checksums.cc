// Interface checksums: one constant per operation, fixed by the shape of its interface. A
// caller compares them with the values it was generated for before its first call.

#include "orsena_ffi.h"

extern "C" uint16_t bind_orsena_ffi_checksum_func_circle_key_id(void) {
  return 0x8445;
}
extern "C" uint16_t bind_orsena_ffi_checksum_func_decide(void) {
  return 0xB5A6;
}
extern "C" uint16_t bind_orsena_ffi_checksum_func_public_key(void) {
  return 0x85CE;
}
extern "C" uint16_t bind_orsena_ffi_checksum_func_public_key_id(void) {
  return 0x7E4D;
}
extern "C" uint16_t bind_orsena_ffi_checksum_func_seal_wav(void) {
  return 0x21CA;
}
extern "C" uint16_t bind_orsena_ffi_checksum_func_verify_wav(void) {
  return 0xF950;
}

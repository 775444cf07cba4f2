/* A C99 caller of the installed library: checks the contract, then asks for one verdict.
 * CONTRACT_VERSION is the one the installed soname carries. */
#include <orsena_ffi.h>
#include <stdio.h>

int main(void) {
  static const uint8_t absent[4] = {0, 0, 0, 4}; /* SealCheck Absent */
  static const uint8_t no_contact[1] = {0};
  CallStatus status = {0, {0, 0, NULL}};
  BorrowedBytes check = {4, absent}, contact = {1, no_contact};
  ByteBuffer verdict;
  uint32_t version = ffi_orsena_ffi_contract_version();
  if (version != CONTRACT_VERSION) {
    fprintf(stderr, "unexpected contract version %u\n", (unsigned)version);
    return 1;
  }
  verdict = bind_orsena_ffi_fn_func_decide(ffi_orsena_ffi_buffer_from_bytes(check, &status),
                                           ffi_orsena_ffi_buffer_from_bytes(contact, &status),
                                           &status);
  /* No seal from someone who is not a contact: Unsealed, index 2. */
  if (status.code != CALL_SUCCESS || verdict.len != 4 || verdict.data[3] != 2) {
    fprintf(stderr, "unexpected verdict\n");
    return 1;
  }
  ffi_orsena_ffi_buffer_free(verdict, &status);
  printf("contract version %u, verdict Unsealed\n", (unsigned)version);
  return 0;
}

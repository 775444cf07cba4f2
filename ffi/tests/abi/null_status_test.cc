// A call whose CallStatus* is NULL: refused before anything runs, with the null buffer or 0, and
// the argument buffers released as always (AddressSanitizer's leak check sees any that is not).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "abi/host.h"
#include "orsena_ffi.h"

namespace orsena_test {
namespace {

struct Case {
  std::string name;
  // Calls the export with a NULL status; true when nothing came back. With a status, the
  // arguments give a result (which a NULL status must not) or a failure (which would be
  // written through it).
  std::function<bool()> refused;
};

ByteBuffer key_arg() {
  return to_buffer(byte_string(Bytes(32, 7)));
}

TEST(NullStatus, EveryFallibleExportIsRefusedWithoutAResult) {
  const std::vector<Case> cases = {
      {"buffer_alloc", [] { return is_null(ffi_orsena_ffi_buffer_alloc(16, nullptr)); }},
      {"buffer_from_bytes",
       [] {
         static const std::uint8_t bytes[3] = {1, 2, 3};
         return is_null(ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes{3, bytes}, nullptr));
       }},
      {"buffer_reserve",
       [] { return is_null(ffi_orsena_ffi_buffer_reserve(to_buffer({1, 2}), 8, nullptr)); }},
      {"buffer_reserve of a broken buffer",
       [] { return is_null(ffi_orsena_ffi_buffer_reserve(ByteBuffer{4, 0, nullptr}, 8, nullptr)); }},
      {"buffer_free",
       [] {
         ffi_orsena_ffi_buffer_free(to_buffer({1, 2}), nullptr);
         return true;
       }},
      {"circle_key_id",
       [] { return bind_orsena_ffi_fn_func_circle_key_id(key_arg(), nullptr) == 0; }},
      {"public_key", [] { return is_null(bind_orsena_ffi_fn_func_public_key(key_arg(), nullptr)); }},
      {"public_key of a short seed",
       [] { return is_null(bind_orsena_ffi_fn_func_public_key(to_buffer(byte_string({1})), nullptr)); }},
      {"public_key_id",
       [] { return bind_orsena_ffi_fn_func_public_key_id(key_arg(), nullptr) == 0; }},
      {"seal_wav",
       [] {
         return is_null(bind_orsena_ffi_fn_func_seal_wav(to_buffer(byte_string({1})),
                                                         to_buffer({0, 0, 0, 1}), key_arg(), 1, 0,
                                                         0, 1, nullptr));
       }},
      {"verify_wav",
       [] {
         return is_null(bind_orsena_ffi_fn_func_verify_wav(to_buffer(byte_string({1})),
                                                           to_buffer({}), nullptr));
       }},
      {"decide",
       [] { return is_null(bind_orsena_ffi_fn_func_decide(to_buffer({}), to_buffer({}), nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.refused());
  }
}

}  // namespace
}  // namespace orsena_test

// The exact bytes of every description record, pinned by their SHA-256 digests. The records are
// built during compilation from the interface table, and records_test.cc checks what they say;
// this checks that not one byte moved. A deliberate change of the records updates the digests.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "crypto/sha256.h"
#include "library.h"

namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

TEST(InterfaceRecords, EveryRecordHasItsPinnedBytes) {
  struct Pin {
    const char* symbol;
    std::size_t size;
    const char* sha256;
  };
  const Pin pins[] = {
      {"BIND_META_NAMESPACE_ORSENA_FFI", 38,
       "04d8badbb68776c72e100ff0a4a26b3f6528a69426dff07f35f98019bee62ee7"},
      {"BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID", 129,
       "5127244232241d531bc5461757b15e98f3468026382afe5e057f3e1b46581fdf"},
      {"BIND_META_ORSENA_FFI_FUNC_DECIDE", 216,
       "c9dce00e0e1e3ab76e1a3f9afc981c2cfba8c01cd5331d218676f03cde32ece7"},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY", 158,
       "e0351e07436dfd62d160c7ca2df23784044022610489e777fc8ae79d975e5945"},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY_ID", 155,
       "648d61b59494f5c5f7f7da326022378d051c0bce1739ba95d3f020aab2b6ebbc"},
      {"BIND_META_ORSENA_FFI_FUNC_SEAL_WAV", 450,
       "2537252cbdc034e5703196dcb52cddc897af0208d4c9dab361aeb3c43829f9bb"},
      {"BIND_META_ORSENA_FFI_FUNC_VERIFY_WAV", 162,
       "2ee216eba8e2187daee83b503a12db29c6633b405f2afcb5ac1d429e521b5f8a"},
      {"BIND_META_ORSENA_FFI_RECORD_TRUST", 305,
       "379c08bdd7ec8e4a0f9d8b936940a9ede5b429d5c5f1f2d89c3b00cd93c2d71b"},
      {"BIND_META_ORSENA_FFI_RECORD_CONTACT", 250,
       "1012d2104e92e9e40eef055e1ddd41a503a921842ab583ce593bd08ebd290ebc"},
      {"BIND_META_ORSENA_FFI_RECORD_REPORT", 1374,
       "3ea68a9786e9de02b2e8faf1022a338fc94e3138fba55e8fd461f905a166b355"},
      {"BIND_META_ORSENA_FFI_ENUM_SEALMODE", 210,
       "4bb541c4914f7958d787bda39faf832f3e35820077d6170ad58d66cfdd509f27"},
      {"BIND_META_ORSENA_FFI_ENUM_SEALCHECK", 312,
       "21fba53c58e996b14ae5ef409b8e2f36ea66fccd2c11394e1db03678491541b6"},
      {"BIND_META_ORSENA_FFI_ENUM_VERDICT", 358,
       "7651cf5227c9f9400376c567852289049b7b8d83fed2bde13f18f739f46bebea"},
      {"BIND_META_ORSENA_FFI_ERROR_ORSENAERROR", 329,
       "1165cd85ff994e6ba93837d0c0844cf2cf2a889c7ec3e54b2aef599679d16bc1"},
  };
  orsena_test::Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.symbol);
    const std::span<const std::uint8_t> bytes = lib.symbol(pin.symbol);
    EXPECT_EQ(bytes.size(), pin.size);
    EXPECT_EQ(hex(orsena::core::crypto::sha256({bytes})), pin.sha256);
  }
}

}  // namespace

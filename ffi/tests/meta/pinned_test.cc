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

// Writes two lower-case digits per byte, high nibble first, so 0x0A becomes "0a" and a 32-byte
// digest becomes 64 characters. The pins are compared as text, so they must be in lower case too.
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
  // Sizes count the whole record, head included: the namespace's 38 is a 10-byte head plus two
  // strings of 4 length bytes and 10 characters each. The rows are kept by hand, so a new record
  // is checked only once it has a row here.
  const Pin pins[] = {
      {"BIND_META_NAMESPACE_ORSENA_FFI", 38,
       "192d5c897495ffa6c571c015bca1e14f0d96dae1758be502562e559394b79259"},
      {"BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID", 130,
       "712c454898c593e9cd3473e77e2897b16ca0ced2a09905bfd17ce45c31827b6c"},
      {"BIND_META_ORSENA_FFI_FUNC_DECIDE", 218,
       "0c1c4a37fcc5dc4a3cd7f192cc7345b380ecc5b4232964ae213bb2525bd6e22b"},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY", 159,
       "1d57a2e0503632284ad63ae3b9d9c440b9e1254bdd143b7da41a5219f97087f0"},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY_ID", 156,
       "afe403eba754ee14b53e6bbea17d5f38e5533b1e765c8acd49184c1a22596a33"},
      {"BIND_META_ORSENA_FFI_FUNC_SEAL_WAV", 457,
       "6b0fd1ec799b280b162a2403368a80260bab36ffedbed70eb773a407ed9610b9"},
      {"BIND_META_ORSENA_FFI_FUNC_VERIFY_WAV", 164,
       "95f93efa6ad019fb380d71963684eeabee6fc0827198ad5a2571a98f4cafe8d9"},
      {"BIND_META_ORSENA_FFI_RECORD_TRUST", 308,
       "a343b717c802393a2f82147d595b9e78c5c14b71908e0570712e04b5d5186f4d"},
      {"BIND_META_ORSENA_FFI_RECORD_CONTACT", 252,
       "de1ed721b1ae656a3fd7ae710323db3e1b7cb607fbd136c97b11cbb3369d46cd"},
      {"BIND_META_ORSENA_FFI_RECORD_REPORT", 1390,
       "a204d41a95b8d5a62daa5bf4ac9a9ed37506bb061de9f153d7e50e06e6cfeabc"},
      {"BIND_META_ORSENA_FFI_ENUM_SEALMODE", 210,
       "ac537878250b49c5042e0a8a8d8ebf48028174e3ecb6a4134d84545704f15e3c"},
      {"BIND_META_ORSENA_FFI_ENUM_SEALCHECK", 312,
       "24361c5952ae980c9772c85f9ea149e7e2855aea470e28ce3b2a506b2afb2fbc"},
      {"BIND_META_ORSENA_FFI_ENUM_VERDICT", 358,
       "8ad1c36b9e12e3ef95bffc0c6f661701b4d8559b72ca33e60dafb52f8c805ba4"},
      {"BIND_META_ORSENA_FFI_ERROR_ORSENAERROR", 331,
       "aee56806844cd6ab8227f5741f3eabef9f1d24eb7fd5913afbb5be802fe0707b"},
  };
  // Must outlive the loop, since the spans point into the loaded library and not into copies. The
  // null check comes first because dlsym with a null handle would search the global scope instead.
  orsena_test::Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.symbol);
    const std::span<const std::uint8_t> bytes = lib.symbol(pin.symbol);
    // A missing symbol gives an empty span, so it shows up here as size 0. Neither check stops the
    // loop, so one run reports the mismatches of all the records.
    EXPECT_EQ(bytes.size(), pin.size);
    EXPECT_EQ(hex(orsena::core::crypto::sha256({bytes})), pin.sha256);
  }
}

}  // namespace

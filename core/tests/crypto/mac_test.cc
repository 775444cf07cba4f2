// HMAC-SHA-256 under 32-byte keys against Project Wycheproof (tests/data/wycheproof/
// hmac_sha256_test.json, the group with keySize 256 and tagSize 256), and the constant-time
// comparison the verifier checks tags with.

#include "crypto/mac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vectors.h"

namespace orsena::core::crypto {
namespace {

using test::load_vectors;
using test::unhex;
using test::unhex_array;

TEST(Mac, MatchesWycheproofWith32ByteKeys) {
  const nlohmann::json file = load_vectors("wycheproof/hmac_sha256_test.json");
  int groups = 0;
  for (const auto& group : file.at("testGroups")) {
    if (group.at("keySize") != 256 || group.at("tagSize") != 256) continue;
    ++groups;
    EXPECT_EQ(group.at("tests").size(), 81u);  // 27 valid, 54 with a modified tag
    for (const auto& t : group.at("tests")) {
      SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()));
      const SecretKey key(unhex_array<32>(t.at("key").get<std::string>()));
      const std::vector<std::uint8_t> msg = unhex(t.at("msg").get<std::string>());
      const Tag published = unhex_array<32>(t.at("tag").get<std::string>());
      const bool valid = t.at("result") == "valid";
      const Tag tag = mac(key, {bytes::View(msg)});
      EXPECT_EQ(tag == published, valid);
      EXPECT_EQ(equal_ct(tag, published), valid);
      // The seal layer passes a label and the manifest as two slices: any cut gives the same tag.
      const bytes::View m(msg);
      for (std::size_t cut : {std::size_t{0}, m.size() / 2, m.size()}) {
        EXPECT_EQ(mac(key, {m.first(cut), m.subspan(cut)}), tag);
      }
    }
  }
  EXPECT_EQ(groups, 1);
}

TEST(EqualCt, ComparesEveryByte) {
  const Tag base =
      unhex_array<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  struct Case {
    const char* what;
    std::size_t index;
    std::uint8_t flip;
  };
  const Case cases[] = {
      {"first byte differs", 0, 0xFF},
      {"one bit of a middle byte differs", 17, 0x01},
      {"top bit of the last byte differs", 31, 0x80},
  };
  EXPECT_TRUE(equal_ct(base, base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tag other = base;
    other[c.index] = static_cast<std::uint8_t>(other[c.index] ^ c.flip);
    EXPECT_FALSE(equal_ct(base, other));
    EXPECT_FALSE(equal_ct(other, base));
  }
}

}  // namespace
}  // namespace orsena::core::crypto

// Strict Ed25519 verification against every verification vector in tests/data: Project
// Wycheproof, ed25519-speccheck, RFC 8032 7.1 and the crafted edge cases.
//
// ed25519_verify is libsodium's crypto_sign_verify_detached with no check of our own. These
// tests are what justifies that: on every vector below, libsodium 1.0.18 gives the strict answer
// (S < L; A and R valid encodings and not of small order; encode([S]B - [k]A) == R), so no case
// needed an extra check. Should a libsodium build ever verify more leniently, one of these fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "vectors.h"

namespace orsena::core::crypto {
namespace {

using test::load_vectors;
using test::unhex;
using test::unhex_array;

TEST(Ed25519Verify, AgreesWithWycheproof) {
  const nlohmann::json file = load_vectors("wycheproof/ed25519_test.json");
  std::vector<int> not_64_bytes;
  std::vector<int> cut_verifies;
  std::size_t seen = 0;
  for (const auto& group : file.at("testGroups")) {
    const PublicKey pk = unhex_array<32>(group.at("publicKey").at("pk").get<std::string>());
    for (const auto& t : group.at("tests")) {
      ++seen;
      const int id = t.at("tcId").get<int>();
      SCOPED_TRACE("tcId " + std::to_string(id));
      const std::vector<std::uint8_t> msg = unhex(t.at("msg").get<std::string>());
      const std::vector<std::uint8_t> sig_bytes = unhex(t.at("sig").get<std::string>());
      const bool valid = t.at("result") == "valid";
      if (sig_bytes.size() != 64) {
        // A Signature is 64 bytes, so these cannot reach ed25519_verify; a caller holding
        // another length must refuse it rather than cut it (the first 64 bytes of tcId 33, 34
        // and 37 verify).
        EXPECT_FALSE(valid);
        not_64_bytes.push_back(id);
        if (sig_bytes.size() > 64) {
          Signature cut{};
          std::copy_n(sig_bytes.begin(), 64, cut.begin());
          if (ed25519_verify(pk, cut, msg)) cut_verifies.push_back(id);
        }
        continue;
      }
      Signature sig{};
      std::copy(sig_bytes.begin(), sig_bytes.end(), sig.begin());
      EXPECT_EQ(ed25519_verify(pk, sig, msg), valid);
    }
  }
  EXPECT_EQ(seen, file.at("numberOfTests").get<std::size_t>());
  EXPECT_EQ(not_64_bytes, (std::vector<int>{30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}));
  EXPECT_EQ(cut_verifies, (std::vector<int>{33, 34, 37}));
}

TEST(Ed25519Verify, AgreesWithSpeccheckUnderTheStrictRule) {
  const nlohmann::json cases = load_vectors("speccheck/cases.json");
  const nlohmann::json expected = load_vectors("speccheck/expected_strict.json").at("tests");
  ASSERT_EQ(cases.size(), 12u);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& e = expected[i];
    ASSERT_EQ(e.at("index").get<std::size_t>(), i);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + e.at("strict_reason").get<std::string>());
    const PublicKey pk = unhex_array<32>(c.at("pub_key").get<std::string>());
    const Signature sig = unhex_array<64>(c.at("signature").get<std::string>());
    const std::vector<std::uint8_t> msg = unhex(c.at("message").get<std::string>());
    EXPECT_EQ(ed25519_verify(pk, sig, msg), e.at("strict") == "valid");
  }
}

TEST(Ed25519Verify, AgreesWithCraftedEdgeCases) {
  const nlohmann::json tests = load_vectors("ed25519_strict_edge_cases.json").at("tests");
  ASSERT_EQ(tests.size(), 65u);
  for (const auto& t : tests) {
    SCOPED_TRACE("id " + std::to_string(t.at("id").get<int>()) + " (" +
                 t.at("family").get<std::string>() + "): " + t.at("comment").get<std::string>());
    const PublicKey pk = unhex_array<32>(t.at("pk").get<std::string>());
    const Signature sig = unhex_array<64>(t.at("sig").get<std::string>());
    const std::vector<std::uint8_t> msg = unhex(t.at("msg").get<std::string>());
    EXPECT_EQ(ed25519_verify(pk, sig, msg), t.at("strict") == "valid");
  }
}

// Adds the group order L to the S half of a signature (S + L < 2^253 still fits in 32 bytes).
Signature add_order_to_s(Signature sig) {
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
  const auto order =
      unhex_array<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return sig;
}

TEST(Ed25519Verify, RefusesAlteredRfc8032Signatures) {
  const nlohmann::json tests = load_vectors("rfc8032_ed25519.json").at("tests");
  ASSERT_EQ(tests.size(), 5u);
  for (const auto& t : tests) {
    SCOPED_TRACE(t.at("name").get<std::string>());
    const PublicKey pk = unhex_array<32>(t.at("public_key").get<std::string>());
    const Signature sig = unhex_array<64>(t.at("signature").get<std::string>());
    std::vector<std::uint8_t> msg = unhex(t.at("message").get<std::string>());
    ASSERT_TRUE(ed25519_verify(pk, sig, msg));
    // S + L satisfies the equation as a scalar but is not canonical.
    EXPECT_FALSE(ed25519_verify(pk, add_order_to_s(sig), msg));
    Signature bad_r = sig;
    bad_r[0] ^= 0x01;
    EXPECT_FALSE(ed25519_verify(pk, bad_r, msg));
    PublicKey other_key = pk;
    other_key[0] ^= 0x01;
    EXPECT_FALSE(ed25519_verify(other_key, sig, msg));
    msg.push_back(0x00);
    EXPECT_FALSE(ed25519_verify(pk, sig, msg));
  }
}

}  // namespace
}  // namespace orsena::core::crypto

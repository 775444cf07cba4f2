// Ed25519 key derivation and signing against RFC 8032, "7.1. Test Vectors for Ed25519"
// (tests/data/rfc8032_ed25519.json: TEST 1, 2, 3, 1024 and SHA(abc)).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "vectors.h"

namespace orsena::core::crypto {
namespace {

using test::load_vectors;
using test::unhex;
using test::unhex_array;

TEST(Ed25519, ReproducesRfc8032KeysAndSignatures) {
  const nlohmann::json tests = load_vectors("rfc8032_ed25519.json").at("tests");
  // Without this count, an empty or shortened vector list would let the loop pass with little or
  // nothing checked.
  ASSERT_EQ(tests.size(), 5u);
  for (const auto& t : tests) {
    SCOPED_TRACE(t.at("name").get<std::string>());
    const SecretKey seed(unhex_array<32>(t.at("secret_key").get<std::string>()));
    const PublicKey pk = unhex_array<32>(t.at("public_key").get<std::string>());
    const std::vector<std::uint8_t> msg = unhex(t.at("message").get<std::string>());
    const Signature sig = unhex_array<64>(t.at("signature").get<std::string>());
    EXPECT_EQ(ed25519_public(seed), pk);
    // Ed25519 signing is deterministic, with no random nonce, so the same seed and message must
    // give these exact 64 bytes.
    EXPECT_EQ(ed25519_sign(seed, msg), sig);
    // Uses the file's key and signature, so verification is checked independently of the two
    // results above.
    EXPECT_TRUE(ed25519_verify(pk, sig, msg));
  }
}

}  // namespace
}  // namespace orsena::core::crypto

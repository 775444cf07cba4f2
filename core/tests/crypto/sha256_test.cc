// SHA-256 known answers: FIPS 180-2 examples, the byte-oriented tests of RFC 6234 and the empty
// message of NIST CAVP SHA256ShortMsg (tests/data/sha256.json).

#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vectors.h"

namespace orsena::core::crypto {
namespace {

using test::load_vectors;
using test::unhex;
using test::unhex_array;

struct Vector {
  std::string name;
  std::vector<std::uint8_t> message;
  Digest expected;
};

std::vector<Vector> sha256_vectors() {
  std::vector<Vector> out;
  const nlohmann::json file = load_vectors("sha256.json");
  for (const auto& t : file.at("tests")) {
    const std::vector<std::uint8_t> unit = unhex(t.at("message_hex").get<std::string>());
    std::vector<std::uint8_t> message;
    for (int r = 0; r < t.at("repeat").get<int>(); ++r) {
      message.insert(message.end(), unit.begin(), unit.end());
    }
    EXPECT_EQ(message.size(), t.at("length_bytes").get<std::size_t>());
    out.push_back({t.at("name").get<std::string>(), std::move(message),
                   unhex_array<32>(t.at("sha256").get<std::string>())});
  }
  return out;
}

// Cuts `message` into slices of `piece` bytes, the last one shorter.
std::vector<bytes::View> pieces(bytes::View message, std::size_t piece) {
  std::vector<bytes::View> out;
  for (std::size_t at = 0; at < message.size(); at += piece) {
    out.push_back(message.subspan(at, std::min(piece, message.size() - at)));
  }
  return out;
}

TEST(Sha256, MatchesPublishedDigests) {
  const std::vector<Vector> vectors = sha256_vectors();
  ASSERT_EQ(vectors.size(), 8u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(sha256({bytes::View(v.message)}), v.expected);
  }
}

TEST(Sha256, SlicesHashAsOneMessage) {
  const std::vector<Vector> vectors = sha256_vectors();
  ASSERT_EQ(vectors.size(), 8u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    const bytes::View m(v.message);
    // Cuts on either side of the 64-byte block and of the 56-byte padding limit.
    for (std::size_t cut : {1u, 55u, 56u, 63u, 64u, 65u}) {
      if (cut > m.size()) continue;
      SCOPED_TRACE(cut);
      EXPECT_EQ(sha256({m.first(cut), m.subspan(cut)}), v.expected);
    }
    // Empty slices anywhere change nothing.
    EXPECT_EQ(sha256({bytes::View(), m, bytes::View()}), v.expected);
    for (std::size_t piece : {1u, 7u, 64u, 1000u}) {
      if (piece == 1 && m.size() > 1000) continue;  // a million one-byte slices proves no more
      SCOPED_TRACE(piece);
      const std::vector<bytes::View> parts = pieces(m, piece);
      EXPECT_EQ(sha256(std::span<const bytes::View>(parts)), v.expected);
    }
  }
}

TEST(Sha256, NoSlicesIsTheEmptyMessage) {
  const Digest empty = unhex_array<32>(
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");  // NIST CAVP, Len = 0
  EXPECT_EQ(sha256(std::span<const bytes::View>()), empty);
  // A null, zero-length slice must not be read.
  EXPECT_EQ(sha256({bytes::View(static_cast<const std::uint8_t*>(nullptr), 0)}), empty);
}

}  // namespace
}  // namespace orsena::core::crypto

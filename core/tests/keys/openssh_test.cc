// OpenSSH's public key lines and wire blobs: what a speaker's id_ed25519.pub and an agent give,
// each with the key or the refusal. The lines are worked out apart from the library (the base64
// of the blob: the string "ssh-ed25519", then the string of the key).

#include "keys/openssh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orsena::core::keys {
namespace {

// RFC 8032, section 7.1, TEST 1's public key.
const crypto::PublicKey kPublic{0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
const std::string kB64 = "AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea";

TEST(OpenSsh, ReadsEd25519LinesAndRefusesTheRest) {
  struct Case {
    std::string name;
    std::string line;
    std::optional<SshKeyErrorCode> refused;
    std::string comment = {};
  };
  const Case cases[] = {
      {"type, key and comment", "ssh-ed25519 " + kB64 + " alice@laptop\n", {}, "alice@laptop"},
      {"a comment with spaces, tabs between fields", "ssh-ed25519\t" + kB64 + "  Alice B\r\n", {},
       "Alice B"},
      {"no comment", "ssh-ed25519 " + kB64, {}},
      {"no key", "ssh-ed25519\n", SshKeyErrorCode::NotALine},
      {"two lines", "ssh-ed25519 " + kB64 + "\nssh-ed25519 " + kB64 + "\n",
       SshKeyErrorCode::NotALine},
      {"key not base64", "ssh-ed25519 AAAA*AAA x", SshKeyErrorCode::BadBase64},
      {"line names another type than its blob", "ssh-rsa " + kB64, SshKeyErrorCode::TypeDiffers},
      {"31 bytes of key",
       "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAH9damAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1E=",
       SshKeyErrorCode::BadBlob},
      {"an RSA key", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAEQCrq6urq6urq6urq6urq6ur bob",
       SshKeyErrorCode::NotEd25519},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(looks_like_ssh_public_key(c.line));
    auto got = ssh_ed25519_public_key(c.line);
    if (c.refused) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().code, *c.refused);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << message(got.error().code);
    EXPECT_EQ(*got, kPublic);
    EXPECT_EQ(parse_ssh_public_key(c.line)->comment, c.comment);
  }
}

TEST(OpenSsh, BlobsRoundTripAndRefuseTrailingBytes) {
  const std::vector<std::uint8_t> blob = ssh_ed25519_blob(kPublic);
  EXPECT_EQ(ssh_key_type(blob), "ssh-ed25519");
  EXPECT_EQ(ssh_ed25519_key(blob), kPublic);
  std::vector<std::uint8_t> longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(ssh_ed25519_key(longer).has_value());
  EXPECT_FALSE(ssh_ed25519_key(std::span(blob).first(blob.size() - 1)).has_value());
  EXPECT_FALSE(ssh_key_type(std::span(blob).first(3)).has_value());

  // A signature blob: the type, then 64 bytes; a key blob is none.
  std::vector<std::uint8_t> sig = {0, 0, 0, 11};
  sig.insert(sig.end(), kSshEd25519.begin(), kSshEd25519.end());
  sig.insert(sig.end(), {0, 0, 0, 64});
  sig.insert(sig.end(), 64, 0x5a);
  ASSERT_TRUE(ssh_ed25519_signature(sig).has_value());
  EXPECT_EQ((*ssh_ed25519_signature(sig))[63], 0x5a);
  EXPECT_FALSE(ssh_ed25519_signature(blob).has_value());
}

}  // namespace
}  // namespace orsena::core::keys

// Whom a report names, and by whose options its verdict is judged: the contact whose key made
// the seal, the one the files are said to come from, and the options given on the command line.

#include "trust/trust.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orsena::cli {
namespace {

namespace file = core::file;
using core::policy::Contact;
using core::policy::Verdict;

core::crypto::PublicKey key_of(std::uint8_t b) {
  core::crypto::PublicKey pk{};
  pk.fill(b);
  return pk;
}

// Alice (a speaker who always seals, strictly), Bob (a speaker), and two circles, Family and
// Kin, that answer to the same key id 7; a key of the listener's own, given on the command
// line, answers to id 9.
Verifier contacts() {
  Verifier v;
  v.pins = {key_of(1), key_of(2)};
  v.pin_names = {"Alice", "Bob"};
  v.circle_keys.push_back({.key = {}, .key_id = 7});
  v.circle_keys.push_back({.key = {}, .key_id = 7});
  v.circle_keys.push_back({.key = {}, .key_id = 9});
  v.circle_names = {"Family", "Kin", ""};
  v.contacts = {{"Alice", Contact{.always_seals = true, .strict = true}},
                {"Bob", Contact{}},
                {"Family", Contact{}},
                {"Kin", Contact{}}};
  return v;
}

file::Report sealed(file::SealMode mode, std::uint32_t key_id, std::uint8_t public_key,
                    file::SealCheck check, bool authenticated) {
  file::Report r;
  r.check = check;
  r.mode = mode;
  r.key_id = key_id;
  r.authenticated = authenticated;
  if (mode == file::SealMode::Public) r.embedded_public_key = key_of(public_key);
  return r;
}

struct Case {
  const char* name;
  file::Report report;
  std::optional<std::string> claimed;  // --from
  std::optional<Contact> given;        // --always-seals [--strict]
  Verdict verdict;
  std::optional<std::string> contact;
  std::string said;
};

TEST(Judge, NamesTheContactAndTakesItsOptions) {
  using file::SealCheck;
  using file::SealMode;
  const file::Report absent;
  const Case cases[] = {
      {"Alice's seal", sealed(SealMode::Public, 0, 1, SealCheck::Valid, true), std::nullopt,
       std::nullopt, Verdict::Verified, "Alice", "signed by Alice"},
      {"Alice's seal on changed audio", sealed(SealMode::Public, 0, 1, SealCheck::Invalid, true),
       std::nullopt, std::nullopt, Verdict::Alert, "Alice", "signed by Alice"},
      {"a stranger's seal", sealed(SealMode::Public, 0, 3, SealCheck::UnknownKey, false),
       std::nullopt, std::nullopt, Verdict::Unsealed, std::nullopt, ""},
      {"a stranger's seal said to be Alice's",
       sealed(SealMode::Public, 0, 3, SealCheck::UnknownKey, false), "Alice", std::nullopt,
       Verdict::Alert, "Alice", "said to be from Alice"},
      {"no seal said to be Alice's", absent, "Alice", std::nullopt, Verdict::Alert, "Alice",
       "said to be from Alice"},
      {"no seal said to be Bob's", absent, "Bob", std::nullopt, Verdict::Unsealed, "Bob",
       "said to be from Bob"},
      {"no seal said to be Bob's, who always seals by the command line", absent, "Bob",
       Contact{.always_seals = true, .strict = false}, Verdict::Warning, "Bob",
       "said to be from Bob"},
      // A claim is held against who sealed: Alice's seal is, for Bob, a key he does not hold.
      {"Alice's seal said to be Bob's", sealed(SealMode::Public, 0, 1, SealCheck::Valid, true),
       "Bob", std::nullopt, Verdict::Unsealed, "Alice", "said to be from Bob, but signed by Alice"},
      {"Bob's seal said to be Alice's, who always seals strictly",
       sealed(SealMode::Public, 0, 2, SealCheck::Valid, true), "Alice", std::nullopt,
       Verdict::Alert, "Bob", "said to be from Alice, but signed by Bob"},
      {"Bob's seal said to be Bob's", sealed(SealMode::Public, 0, 2, SealCheck::Valid, true),
       "Bob", std::nullopt, Verdict::Verified, "Bob", "signed by Bob"},
      {"a circle seal that Family or Kin made, said to be Kin's",
       sealed(SealMode::Circle, 7, 0, SealCheck::Valid, true), "Kin", std::nullopt,
       Verdict::Verified, std::nullopt, "from one of the circles Family or Kin"},
      {"a seal under the listener's own key said to be Alice's",
       sealed(SealMode::Circle, 9, 0, SealCheck::Valid, true), "Alice", std::nullopt,
       Verdict::Alert, "Alice", "said to be from Alice, but from a circle key of your own"},
      {"a seal of one of two circles with one id",
       sealed(SealMode::Circle, 7, 0, SealCheck::Valid, true), std::nullopt, std::nullopt,
       Verdict::Verified, std::nullopt, "from one of the circles Family or Kin"},
      {"a seal under the listener's own key",
       sealed(SealMode::Circle, 9, 0, SealCheck::Valid, true), std::nullopt, std::nullopt,
       Verdict::Verified, std::nullopt, ""},
      {"a forged circle seal names nobody",
       sealed(SealMode::Circle, 7, 0, SealCheck::Invalid, false), std::nullopt, std::nullopt,
       Verdict::Alert, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Verifier v = contacts();
    v.claimed = c.claimed;
    v.options = c.given;
    const Checked got = judged(c.report, v);
    EXPECT_EQ(got.verdict, c.verdict) << c.name;
    EXPECT_EQ(got.contact, c.contact) << c.name;
    EXPECT_EQ(got.said, c.said) << c.name;
  }
}

TEST(Judge, AKeyOfOneOwnBesideAContactsOfTheSameIdNamesNobody) {
  Verifier v = contacts();
  v.circle_names[1] = "";  // Kin's key, given on the command line instead
  const Checked got =
      judged(sealed(file::SealMode::Circle, 7, 0, file::SealCheck::Valid, true), v);
  EXPECT_EQ(got.contact, std::nullopt);
  EXPECT_EQ(got.said, "");
}

}  // namespace
}  // namespace orsena::cli

// decide end to end: the whole verdict table, and every way its two arguments fail to decode.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "abi/host.h"
#include "orsena_ffi.h"

namespace orsena_test {
namespace {

// Wire indexes.
enum Check : std::uint8_t { kValid = 1, kInvalid = 2, kUnknownKey = 3, kAbsent = 4 };
// The same number means different things on the two sides: 4 is a missing seal as a check but an
// alert as a verdict.
enum Verdict : std::uint8_t { kVerified = 1, kUnsealed = 2, kWarning = 3, kAlert = 4 };

// The two flags in the order they travel on the wire; contact_arg depends on that order.
struct Contact {
  bool always_seals;
  bool strict;
};

// The index is a 32-bit big-endian number. One that fits a byte leaves the first three bytes zero,
// so index 5 becomes 00 00 00 05. Index -1 can't be built here and is spelled out as four FF bytes
// in its test row.
Bytes check_arg(std::uint8_t index) {
  return {0, 0, 0, index};
}
// No contact is the single tag byte 0. A contact is tag 1 followed by one byte for each flag, so
// {true, false} becomes 01 01 00.
Bytes contact_arg(std::optional<Contact> c) {
  if (!c) return {0};
  return {1, static_cast<std::uint8_t>(c->always_seals), static_cast<std::uint8_t>(c->strict)};
}

// Empty input becomes a null buffer instead of the library's placeholder buffer, so the rows with
// no bytes also cover null as a valid argument of length 0.
ByteBuffer buffer_or_null(const Bytes& b) {
  return b.empty() ? ByteBuffer{0, 0, nullptr} : to_buffer(b);
}

// The table is the full product of four checks and five contact states, 20 rows. A new check or
// contact flag needs new rows here to keep it complete.
TEST(Decide, GivesTheVerdictOfEveryCheckAndContact) {
  // An absent contact and one with both flags off are different on the wire, one byte against
  // three, yet must lead to the same verdict.
  const std::optional<Contact> none;
  const Contact neither{false, false}, strict_only{false, true}, seals{true, false},
      seals_strict{true, true};
  struct Case {
    std::uint8_t check;
    std::optional<Contact> contact;
    std::uint8_t verdict;
  } cases[] = {
      // a valid seal is verified, whatever the contact
      {kValid, none, kVerified},
      {kValid, neither, kVerified},
      {kValid, strict_only, kVerified},
      {kValid, seals, kVerified},
      {kValid, seals_strict, kVerified},
      // a broken seal is an alert, even from a stranger
      {kInvalid, none, kAlert},
      {kInvalid, neither, kAlert},
      {kInvalid, strict_only, kAlert},
      {kInvalid, seals, kAlert},
      {kInvalid, seals_strict, kAlert},
      // an untrusted key is no worse than unsealed unless the contact always seals
      {kUnknownKey, none, kUnsealed},
      {kUnknownKey, neither, kUnsealed},
      {kUnknownKey, strict_only, kUnsealed},
      {kUnknownKey, seals, kAlert},
      {kUnknownKey, seals_strict, kAlert},
      // a missing seal: strict only matters together with always_seals
      {kAbsent, none, kUnsealed},
      {kAbsent, neither, kUnsealed},
      {kAbsent, strict_only, kUnsealed},
      {kAbsent, seals, kWarning},
      {kAbsent, seals_strict, kAlert},
  };
  for (const Case& c : cases) {
    // The braces turn the check into an int, because a uint8_t would be streamed as a character. A
    // contact shows as always_seals/strict, for example 1/0.
    SCOPED_TRACE(::testing::Message() << "check " << int{c.check} << ", contact "
                                      << (c.contact ? std::to_string(c.contact->always_seals) +
                                                          "/" + std::to_string(c.contact->strict)
                                                    : std::string("none")));
    Status st;
    ByteBuffer out = bind_orsena_ffi_fn_func_decide(to_buffer(check_arg(c.check)),
                                                    to_buffer(contact_arg(c.contact)), st.out());
    // On failure the test ends here; the returned buffer isn't decoded, and the destructor of st
    // releases the error buffer.
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(take(out), (Bytes{0, 0, 0, c.verdict}));
  }
}

// Messages are compared whole: the argument prefix, a newline, then the fault text with its
// numbers filled in. The rows also fix the order of the tests. Primitives are read from left to
// right, and leftover bytes are counted after the value is complete. Contact 01 01 therefore
// reports a missing byte (0 < 1), while 01 01 00 00 reports one byte of junk.
TEST(Decide, ReportsTheFirstArgumentThatDoesNotDecode) {
  // Valid partners for the argument under test, so that a row can fail only through the bytes it
  // means to break.
  const Bytes good_check = check_arg(kAbsent);
  const Bytes good_contact = contact_arg(Contact{true, false});
  struct Case {
    const char* rule;
    Bytes check, contact;
    const char* message;
  } cases[] = {
      {"check: null buffer",
       {},
       good_contact,
       "Failed to convert arg 'check':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"check: three bytes",
       {0, 0, 0},
       good_contact,
       "Failed to convert arg 'check':\nnot enough bytes remaining in buffer (3 < 4)"},
      {"check: index 0", check_arg(0), good_contact,
       "Failed to convert arg 'check':\nInvalid SealCheck enum value: 0"},
      {"check: index 5", check_arg(5), good_contact,
       "Failed to convert arg 'check':\nInvalid SealCheck enum value: 5"},
      {"check: index -1",
       {0xFF, 0xFF, 0xFF, 0xFF},
       good_contact,
       "Failed to convert arg 'check':\nInvalid SealCheck enum value: -1"},
      // the index is tested before the leftover byte
      {"check: bad index and a junk byte",
       {0, 0, 0, 5, 0},
       good_contact,
       "Failed to convert arg 'check':\nInvalid SealCheck enum value: 5"},
      {"check: a junk byte",
       {0, 0, 0, 1, 0},
       good_contact,
       "Failed to convert arg 'check':\njunk data left in buffer after lifting (count: 1)"},
      // check is decoded first, so it is the one named when both are bad
      {"both bad",
       check_arg(0),
       {2},
       "Failed to convert arg 'check':\nInvalid SealCheck enum value: 0"},
      {"contact: null buffer",
       good_check,
       {},
       "Failed to convert arg 'contact':\nnot enough bytes remaining in buffer (0 < 1)"},
      {"contact: tag 2",
       good_check,
       {2},
       "Failed to convert arg 'contact':\nunexpected tag byte for Option"},
      {"contact: boolean 2",
       good_check,
       {1, 2, 0},
       "Failed to convert arg 'contact':\nunexpected byte for Boolean"},
      {"contact: second flag bad",
       good_check,
       {1, 0, 0xFF},
       "Failed to convert arg 'contact':\nunexpected byte for Boolean"},
      {"contact: missing strict",
       good_check,
       {1, 1},
       "Failed to convert arg 'contact':\nnot enough bytes remaining in buffer (0 < 1)"},
      {"contact: absent, then junk",
       good_check,
       {0, 0},
       "Failed to convert arg 'contact':\njunk data left in buffer after lifting (count: 1)"},
      {"contact: junk after the flags",
       good_check,
       {1, 1, 0, 0},
       "Failed to convert arg 'contact':\njunk data left in buffer after lifting (count: 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    // Both buffers pass to the library; the leak checker shows that the one never decoded is
    // released too.
    ByteBuffer out = bind_orsena_ffi_fn_func_decide(buffer_or_null(c.check),
                                                    buffer_or_null(c.contact), st.out());
    // The null result is tested as well as the message, since a caller must have nothing to
    // release but the error buffer.
    EXPECT_TRUE(is_null(out));
    EXPECT_EQ(st.message(), c.message);
  }
}

// The contact has null data with capacity 4, which would be refused if it were reached. The exact
// message shows that this second problem doesn't replace the first one. The contact points at no
// storage, so leaving it alone leaks nothing.
TEST(Decide, AnInvalidBufferAfterAFailedArgumentIsLeftAlone) {
  Status st;
  ByteBuffer out =
      bind_orsena_ffi_fn_func_decide(to_buffer(check_arg(0)), ByteBuffer{4, 0, nullptr}, st.out());
  EXPECT_TRUE(is_null(out));
  EXPECT_EQ(st.message(), "Failed to convert arg 'check':\nInvalid SealCheck enum value: 0");
}

TEST(Decide, AnInvalidContactBufferIsAnInternalFailureNotADecodingOne) {
  Status st;
  // Check has to be valid here, or its own error would be reported first. Null data with length 3
  // breaks the buffer state rules before any byte is decoded, so the text carries no argument
  // prefix.
  ByteBuffer out = bind_orsena_ffi_fn_func_decide(to_buffer(check_arg(kValid)),
                                                  ByteBuffer{0, 3, nullptr}, st.out());
  EXPECT_TRUE(is_null(out));
  // Kept in a variable because message() takes the error buffer and resets the status, so a second
  // call would fail its own code check.
  const std::string message = st.message();
  EXPECT_EQ(message.find("Failed to convert"), std::string::npos);
  EXPECT_NE(message.find("length"), std::string::npos);
}

}  // namespace
}  // namespace orsena_test

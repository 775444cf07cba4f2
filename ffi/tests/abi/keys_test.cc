// The key operations end to end through the shared library.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "abi/host.h"
#include "orsena_ffi.h"

namespace orsena_test {
namespace {

// One published test case, with seed and public_key already decoded from hex to raw bytes and no
// count in front.
struct Rfc8032Vector {
  std::string name;
  Bytes seed;
  Bytes public_key;
};

// The values of every "<field>": "<hex>" in file order; enough for this one flat file.
std::vector<std::string> field_values(const std::string& json, const std::string& field) {
  std::vector<std::string> out;
  // The match is literal, with exactly one space after the colon. A data file formatted in another
  // way yields no values.
  const std::string key = "\"" + field + "\": \"";
  for (auto at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    // Moves past the opening quote, which both marks the start of the value and lets the next
    // search make progress. The value ends at the next quote, so escaped quotes are not supported.
    at += key.size();
    out.push_back(json.substr(at, json.find('"', at) - at));
  }
  return out;
}

// Names, seeds and keys are collected separately and paired by position, so each record in the
// file must have all three fields. One missing field would shift the later values of its list onto
// the wrong records.
std::vector<Rfc8032Vector> rfc8032_vectors() {
  // A file that can't be opened isn't reported here; it gives an empty list, which the size check
  // in the test then catches.
  std::ifstream in(std::string(ORSENA_TEST_DATA_DIR) + "/rfc8032_ed25519.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto names = field_values(text.str(), "name");
  const auto seeds = field_values(text.str(), "secret_key");
  const auto keys = field_values(text.str(), "public_key");
  std::vector<Rfc8032Vector> out;
  for (std::size_t i = 0; i < seeds.size() && i < keys.size() && i < names.size(); ++i) {
    out.push_back({names[i], hex(seeds[i]), hex(keys[i])});
  }
  return out;
}

// The parentheses matter: they ask for n copies of fill, where braces would ask for a list of two
// elements.
Bytes n_bytes(std::size_t n, std::uint8_t fill = 0x42) {
  return Bytes(n, fill);
}
Bytes counting32() {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

TEST(PublicKey, ReproducesTheRfc8032Section71PublicKeys) {
  const auto vectors = rfc8032_vectors();
  // Without this check a missing or partly matched file would leave the loop with few or no
  // rounds, and the test would pass while proving little.
  ASSERT_EQ(vectors.size(), 5u);  // TEST 1, 2, 3, 1024, SHA(abc)
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    Status st;
    ByteBuffer out = bind_orsena_ffi_fn_func_public_key(to_buffer(byte_string(v.seed)), st.out());
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(take(out), byte_string(v.public_key));  // 36 bytes: 00 00 00 20, then the key
  }
}

// Expected identifiers: the first four bytes of SHA-256 as computed by Python's hashlib.
TEST(KeyIds, AreTheLeadingDigestBytesReadBigEndian) {
  // The circle flag chooses the function, so the same key bytes can be run through both and shown
  // to give different identifiers.
  struct Case {
    const char* rule;
    bool circle;
    Bytes key;
    std::uint32_t expect;
  } cases[] = {
      // any 32 bytes have a public-key identifier, valid point or not: sha256(FF*32)
      {"all-FF public key", false, n_bytes(32, 0xFF), 0xAF961376},
      // RFC 8032 TEST 1 public key: sha256(pk)
      {"RFC 8032 TEST 1 public key", false,
       hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), 0x21FE31DF},
      // the same bytes 00..1F as both kinds: only the circle id hashes the label first
      {"public key 00..1F", false, counting32(), 0x630DCD29},
      {"circle key 00..1F: sha256(\"orsena/0/key-id\" || key)", true, counting32(), 0xD70ADD90},
      {"circle key FF*32", true, n_bytes(32, 0xFF), 0x1CBD0BE6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    for (int repeat = 0; repeat < 2; ++repeat) {  // deterministic
      Status st;
      // Built anew in each round, because the call takes over its argument buffer and a second use
      // would touch released storage.
      ByteBuffer arg = to_buffer(byte_string(c.key));
      const std::uint32_t id = c.circle ? bind_orsena_ffi_fn_func_circle_key_id(arg, st.out())
                                        : bind_orsena_ffi_fn_func_public_key_id(arg, st.out());
      EXPECT_EQ(st.code(), CALL_SUCCESS);
      EXPECT_EQ(id, c.expect);
    }
  }
}

// Lets one table drive three functions whose return types differ.
enum class Op { PublicKey, PublicKeyId, CircleKeyId };

// Runs one key operation; returns whether the failure value came back (null buffer or 0).
bool run(Op op, ByteBuffer arg, Status& st) {
  switch (op) {
    case Op::PublicKey:
      return is_null(bind_orsena_ffi_fn_func_public_key(arg, st.out()));
    // Zero is also a possible identifier, so it doesn't prove a failure by itself. The callers of
    // run read the status as well.
    case Op::PublicKeyId:
      return bind_orsena_ffi_fn_func_public_key_id(arg, st.out()) == 0;
    case Op::CircleKeyId:
      return bind_orsena_ffi_fn_func_circle_key_id(arg, st.out()) == 0;
  }
  // Reached only by a value outside the enumeration; false then makes the caller's expectation
  // fail.
  return false;
}

// These arguments decode without fault, because the count matches the bytes that follow. The
// length is judged afterwards, as an error of code 1 with a variant and a reason. Even an empty
// seed, sent as 00 00 00 00, gets this far and is refused for its length.
TEST(KeyOperations, WrongKeyLengthIsInvalidArgumentNamingTheArgument) {
  struct Case {
    Op op;
    std::size_t len;
    const char* reason;
  } cases[] = {
      {Op::PublicKey, 31, "seed must be 32 bytes, got 31"},
      {Op::PublicKey, 0, "seed must be 32 bytes, got 0"},
      {Op::PublicKey, 33, "seed must be 32 bytes, got 33"},
      {Op::PublicKeyId, 33, "public_key must be 32 bytes, got 33"},
      {Op::PublicKeyId, 1, "public_key must be 32 bytes, got 1"},
      {Op::CircleKeyId, 64, "key must be 32 bytes, got 64"},
      {Op::CircleKeyId, 31, "key must be 32 bytes, got 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Status st;
    EXPECT_TRUE(run(c.op, to_buffer(byte_string(n_bytes(c.len))), st));
    HostError e = st.error();
    EXPECT_EQ(e.variant, 1);  // InvalidArgument
    EXPECT_EQ(e.reason, c.reason);
  }
}

// Here the bytes themselves are malformed, so the failure is code 2 and the text starts with the
// argument prefix. A byte string is read one byte at a time after its count: with 5 declared and 2
// present, both are consumed and the third read reports 0 < 1, not 2 < 5. The count 80 00 00 00 is
// -2^31 as a signed number and is refused before any byte is read.
TEST(KeyOperations, UndecodableArgumentIsCode2NamingTheParameter) {
  struct Case {
    const char* rule;
    Op op;
    Bytes arg;
    const char* message;
  } cases[] = {
      {"null buffer: no count",
       Op::CircleKeyId,
       {},
       "Failed to convert arg 'key':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"half a count",
       Op::PublicKey,
       {0, 0},
       "Failed to convert arg 'seed':\nnot enough bytes remaining in buffer (2 < 4)"},
      {"declared 5, has 2",
       Op::PublicKey,
       {0, 0, 0, 5, 1, 2},
       "Failed to convert arg 'seed':\nnot enough bytes remaining in buffer (0 < 1)"},
      {"negative count",
       Op::PublicKeyId,
       {0x80, 0, 0, 0},
       "Failed to convert arg 'public_key':\nnumber too small to fit in target type"},
      {"one byte after the value",
       Op::PublicKeyId,
       {0, 0, 0, 0, 0},
       "Failed to convert arg 'public_key':\njunk data left in buffer after lifting (count: 1)"},
      // 32 key bytes and then more: a decoding failure, not a key-length error
      {"junk after a 32-byte key", Op::CircleKeyId, concat({byte_string(n_bytes(32)), {9, 9}}),
       "Failed to convert arg 'key':\njunk data left in buffer after lifting (count: 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    // Covers the null buffer, which has no storage and counts as zero remaining bytes.
    ByteBuffer arg = c.arg.empty() ? ByteBuffer{0, 0, nullptr} : to_buffer(c.arg);
    EXPECT_TRUE(run(c.op, arg, st));
    EXPECT_EQ(st.message(), c.message);
  }
}

TEST(KeyOperations, AnInvalidArgumentBufferIsAnInternalFailureAndStaysTheCallers) {
  Status st;
  EXPECT_EQ(bind_orsena_ffi_fn_func_circle_key_id(ByteBuffer{4, 0, nullptr}, st.out()), 0u);
  // Reading the message also resets st, which lets the second half of the test use it again.
  const std::string message = st.message();
  EXPECT_EQ(message.find("Failed to convert"), std::string::npos);
  EXPECT_NE(message.find("capacity"), std::string::npos);

  ByteBuffer real = to_buffer(byte_string(n_bytes(32)));
  // The buffer holds 4 + 32 = 36 bytes and now claims 37, one more than its storage.
  real.len = real.capacity + 1;
  EXPECT_TRUE(is_null(bind_orsena_ffi_fn_func_public_key(real, st.out())));
  EXPECT_NE(st.message().find("exceeds its capacity"), std::string::npos);
  // The true length must be restored first: take would otherwise read one byte past the storage,
  // and the free would be refused in the same way as the call above.
  real.len = real.capacity;
  (void)take(real);  // refused, so still ours to free
}

}  // namespace
}  // namespace orsena_test

// Reads the description records out of the built shared library, the way a binding generator
// would, and checks them against the interface written out below. The reader here follows
// docs/interface-records.md on its own; it shares nothing with the encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/reader.h"
#include "library.h"

namespace {

using orsena_test::Library;

// ---- the decoded form, in plain strings ----

// Types are spelled "u32", "bytes", "optional<bytes>", "list<u32>", "enum SealCheck",
// "record Contact", "error OrsenaError"; defaults "" (none), "absent", "0", "true", "\"text\"".
struct Param {
  std::string name, type, default_value;
  bool secret = false;
  bool operator==(const Param&) const = default;
};
struct Field {
  std::string name, type, default_value, docs;
  bool secret = false;
  bool operator==(const Field&) const = default;
};
constexpr bool kSecret = true;
struct Variant {
  std::string name;
  std::vector<Field> fields;
  std::string docs;
  bool operator==(const Variant&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Param& p) {
  return os << "{" << p.name << ": " << p.type << " = " << p.default_value
            << (p.secret ? " secret" : "") << "}";
}
std::ostream& operator<<(std::ostream& os, const Field& f) {
  return os << "{" << f.name << ": " << f.type << " = " << f.default_value
            << (f.secret ? " secret" : "") << " /" << f.docs << "/}";
}
std::ostream& operator<<(std::ostream& os, const Variant& v) {
  os << "{" << v.name << " (";
  for (const Field& f : v.fields) os << f;
  return os << ") /" << v.docs << "/}";
}

enum Kind : std::uint8_t { kNamespace = 1, kFunction = 2, kRecord = 3, kEnum = 4, kError = 5 };

struct Decoded {
  std::uint8_t kind = 0;
  std::string library, namespace_name;  // namespace
  std::string module_path, name, docs;  // all but namespace
  bool is_async = false;
  std::vector<Param> params;
  std::string result, error;  // "" when there is none
  std::vector<Field> fields;
  std::vector<Variant> variants;  // enum variants have no fields
};

// ---- the reader ----

// Wraps the library's byte cursor with a sticky failure, so a decoder reads straight through and
// says at the end whether anything was wrong.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : r_(bytes) {}

  const std::string& failure() const { return failure_; }
  std::size_t remaining() const { return r_.remaining(); }
  void fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }

  std::uint8_t u8() { return got<std::uint8_t>(&orsena::core::bytes::Reader::u8, "u8"); }
  bool boolean() {
    const std::uint8_t b = u8();
    if (b > 1) fail("boolean byte " + std::to_string(b));
    return b == 1;
  }
  std::int32_t i32() { return got<std::int32_t>(&orsena::core::bytes::Reader::i32be, "i32"); }
  std::uint64_t u64() { return got<std::uint64_t>(&orsena::core::bytes::Reader::u64be, "u64"); }
  std::size_t count() {
    const std::int32_t n = i32();
    if (n < 0) fail("negative count");
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    std::span<const std::uint8_t> b;
    if (!r_.bytes(n, &b)) fail("bytes cut short");
    return b;
  }
  std::string string() {
    auto b = bytes(count());
    return std::string(b.begin(), b.end());
  }

 private:
  template <typename T>
  T got(bool (orsena::core::bytes::Reader::*read)(T*) noexcept, const char* what) {
    T v{};
    if (!(r_.*read)(&v)) fail(std::string("ran out reading ") + what);
    return v;
  }

  orsena::core::bytes::Reader r_;
  std::string failure_;
};

std::string read_type(Cursor& c, int depth = 0) {
  if (depth > 8) {
    c.fail("type nested too deeply");
    return {};
  }
  const std::uint8_t tag = c.u8();
  switch (tag) {
    case 0x01:
      return "u8";
    case 0x02:
      return "i8";
    case 0x03:
      return "u16";
    case 0x04:
      return "i16";
    case 0x05:
      return "u32";
    case 0x06:
      return "i32";
    case 0x07:
      return "u64";
    case 0x08:
      return "i64";
    case 0x09:
      return "bool";
    case 0x0A:
      return "string";
    case 0x0B:
      return "bytes";
    case 0x10:
      return "optional<" + read_type(c, depth + 1) + ">";
    case 0x11:
      return "list<" + read_type(c, depth + 1) + ">";
    case 0x20:
      return "enum " + c.string();
    case 0x21:
      return "record " + c.string();
    case 0x22:
      return "error " + c.string();
    default:
      c.fail("type tag " + std::to_string(tag));
      return {};
  }
}

std::string read_optional_type(Cursor& c) {
  return c.boolean() ? read_type(c) : std::string();
}

std::string read_default(Cursor& c) {
  if (!c.boolean()) return {};
  const std::uint8_t tag = c.u8();
  switch (tag) {
    case 0x01:
      return "absent";
    case 0x02:
      return std::to_string(c.u64());
    case 0x03:
      return std::to_string(static_cast<std::int64_t>(c.u64()));
    case 0x04:
      return c.boolean() ? "true" : "false";
    case 0x05:
      return "\"" + c.string() + "\"";
    default:
      c.fail("literal tag " + std::to_string(tag));
      return {};
  }
}

std::vector<Field> read_fields(Cursor& c) {
  std::vector<Field> out(c.count());
  for (Field& f : out) {
    f.name = c.string();
    f.type = read_type(c);
    f.default_value = read_default(c);
    f.secret = c.boolean();
    f.docs = c.string();
    if (!c.failure().empty()) break;
  }
  return out;
}

void read_body(Cursor& c, Decoded& d) {
  if (d.kind == kNamespace) {
    d.library = c.string();
    d.namespace_name = c.string();
    return;
  }
  d.module_path = c.string();
  d.name = c.string();
  switch (d.kind) {
    case kFunction:
      d.is_async = c.boolean();
      d.params.resize(c.count());
      for (Param& p : d.params) {
        p.name = c.string();
        p.type = read_type(c);
        p.default_value = read_default(c);
        p.secret = c.boolean();
        if (!c.failure().empty()) break;
      }
      d.result = read_optional_type(c);
      d.error = read_optional_type(c);
      break;
    case kRecord:
      d.fields = read_fields(c);
      break;
    case kEnum:
      d.variants.resize(c.count());
      for (Variant& v : d.variants) {
        v.name = c.string();
        v.docs = c.string();
        if (!c.failure().empty()) break;
      }
      break;
    case kError:
      d.variants.resize(c.count());
      for (Variant& v : d.variants) {
        v.name = c.string();
        v.fields = read_fields(c);
        v.docs = c.string();
        if (!c.failure().empty()) break;
      }
      break;
    default:
      c.fail("record kind " + std::to_string(d.kind));
  }
  d.docs = c.string();
}

// Decodes one whole record; `bytes` is exactly what the symbol occupies, so the record must use
// all of it and its stated body length must agree.
std::expected<Decoded, std::string> decode(std::span<const std::uint8_t> bytes) {
  Cursor outer(bytes);
  auto magic = outer.bytes(4);
  if (std::string(magic.begin(), magic.end()) != "ORSM") outer.fail("bad magic");
  if (const std::uint8_t version = outer.u8(); version != 2) {
    outer.fail("format version " + std::to_string(version));
  }
  Decoded d;
  d.kind = outer.u8();
  Cursor body(outer.bytes(outer.count()));
  if (outer.remaining() != 0) outer.fail("the symbol is longer than the record");
  if (!outer.failure().empty()) return std::unexpected(outer.failure());
  read_body(body, d);
  if (body.remaining() != 0) body.fail("body bytes left over");
  if (!body.failure().empty()) return std::unexpected(body.failure());
  return d;
}

// ---- the expected interface ----

struct Expected {
  const char* symbol;
  Decoded record;
};

Decoded namespace_record(std::string library, std::string name) {
  Decoded d;
  d.kind = kNamespace;
  d.library = std::move(library);
  d.namespace_name = std::move(name);
  return d;
}

Decoded function(std::string name, std::vector<Param> params, std::string result, std::string error,
                 std::string docs) {
  Decoded d;
  d.kind = kFunction;
  d.module_path = "orsena_ffi";
  d.name = std::move(name);
  d.params = std::move(params);
  d.result = std::move(result);
  d.error = std::move(error);
  d.docs = std::move(docs);
  return d;
}

Decoded record(std::string name, std::vector<Field> fields, std::string docs) {
  Decoded d;
  d.kind = kRecord;
  d.module_path = "orsena_ffi";
  d.name = std::move(name);
  d.fields = std::move(fields);
  d.docs = std::move(docs);
  return d;
}

Decoded enumeration(std::uint8_t kind, std::string name, std::vector<Variant> variants,
                    std::string docs) {
  Decoded d;
  d.kind = kind;
  d.module_path = "orsena_ffi";
  d.name = std::move(name);
  d.variants = std::move(variants);
  d.docs = std::move(docs);
  return d;
}

std::vector<Expected> expected_interface() {
  const std::vector<Field> reason = {{"reason", "string", "", "What was wrong."}};
  return {
      {"BIND_META_NAMESPACE_ORSENA_FFI", namespace_record("orsena_ffi", "orsena_ffi")},

      {"BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID",
       function("circle_key_id", {{"key", "bytes", "", kSecret}}, "u32", "error OrsenaError",
                "The recommended identifier of a 32-byte circle key.")},
      {"BIND_META_ORSENA_FFI_FUNC_DECIDE",
       function(
           "decide",
           {{"check", "enum SealCheck", ""}, {"contact", "optional<record Contact>", "absent"}},
           "enum Verdict", "",
           "Applies the trust policy (specification, section 8). Pass no contact when the "
           "speaker\nis not a known contact.")},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY",
       function("public_key", {{"seed", "bytes", "", kSecret}}, "bytes", "error OrsenaError",
                "The Ed25519 public key (32 bytes) for a 32-byte seed. Share it with your "
                "contacts.")},
      {"BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY_ID",
       function("public_key_id", {{"public_key", "bytes", ""}}, "u32", "error OrsenaError",
                "The key identifier a public-mode manifest carries for this public key.")},
      {"BIND_META_ORSENA_FFI_FUNC_SEAL_WAV",
       function("seal_wav",
                {{"wav", "bytes", ""},
                 {"mode", "enum SealMode", ""},
                 {"key", "bytes", "", kSecret},
                 {"key_id", "u32", ""},
                 {"created_unix", "u64", ""},
                 {"counter", "u32", ""},
                 {"chunk_frames", "u32", ""}},
                "bytes", "error OrsenaError",
                "Seals a 16-bit PCM WAV file and returns the sealed bytes.\n\n`key` is the "
                "32-byte circle secret or Ed25519 seed; `key_id` is written into circle-mode\n"
                "manifests (ignored in public mode). `chunk_frames` is the unit of tamper "
                "localization,\nfor example the sample rate for one-second chunks.")},
      {"BIND_META_ORSENA_FFI_FUNC_VERIFY_WAV",
       function("verify_wav", {{"wav", "bytes", ""}, {"trust", "record Trust", ""}},
                "record Report", "error OrsenaError",
                "Verifies a WAV file against the keys the verifier trusts.")},

      {"BIND_META_ORSENA_FFI_RECORD_TRUST",
       record(
           "Trust",
           {{"circle_key", "optional<bytes>", "absent", "The circle secret (32 bytes), if any.",
             kSecret},
            {"circle_key_id", "u32", "0", "Identifier of the circle key (see [`circle_key_id`])."},
            {"pinned_public_key", "optional<bytes>", "absent",
             "The Ed25519 public key (32 bytes) pinned for this contact, if any."}},
           "Keys the verifier trusts.")},
      {"BIND_META_ORSENA_FFI_RECORD_CONTACT",
       record(
           "Contact",
           {{"always_seals", "bool", "",
             "This contact always seals, so a missing seal is suspicious."},
            {"strict", "bool", "", "A missing seal from this contact is an alert, not a warning."}},
           "What the verifier knows about the claimed speaker.")},
      {"BIND_META_ORSENA_FFI_RECORD_REPORT",
       record(
           "Report",
           {{"check", "enum SealCheck", "", "The seal check, input to [`decide`]."},
            {"reason", "string", "",
             R"(Why, as a stable lower-case name (`"none"`, `"modified"`, `"untrusted_key"`...).)"},
            {"mode", "optional<string>", "",
             R"(`"circle"` or `"public"`, if a manifest was readable.)"},
            {"key_id", "optional<u32>", "", "Key identifier declared by the manifest."},
            {"created_unix", "optional<u64>", "",
             "Creation time declared by the manifest (authenticated only if `authenticated`)."},
            {"counter", "optional<u32>", "",
             "Counter declared by the manifest (authenticated only if `authenticated`)."},
            {"sample_rate", "u32", "", "Sample rate of the file."},
            {"channels", "u16", "", "Channel count of the file."},
            {"n_frames", "u64", "", "Frame count of the file."},
            {"chunk_frames", "optional<u32>", "", "Frames per chunk declared by the manifest."},
            {"n_chunks", "optional<u32>", "", "Chunk count declared by the manifest."},
            {"authenticated", "bool", "",
             "The authenticator verified under a key the verifier trusts."},
            {"authenticator_valid", "bool", "",
             "The authenticator is genuine, whether or not its key is trusted."},
            {"content_matches", "bool", "",
             "Format and every chunk match the manifest (integrity, not authorship)."},
            {"modified_chunks", "list<u32>", "",
             "Indexes of the chunks that changed after sealing."},
            {"embedded_public_key", "optional<bytes>", "",
             "The public key carried by a public-mode manifest. Untrusted unless\n"
             "`authenticator_valid`, and attributable to a person only if `authenticated`."}},
           // clang-format off
           "The outcome of verifying a file. Field meanings follow the specification, section 6.")},
      // clang-format on

      {"BIND_META_ORSENA_FFI_ENUM_SEALMODE",
       enumeration(kEnum, "SealMode",
                   {{"Circle", {}, "A secret shared by a circle (family, team): HMAC-SHA-256."},
                    {"Public", {}, "The speaker's own Ed25519 key; verifiers pin the public key."}},
                   "How a file is sealed.")},
      {"BIND_META_ORSENA_FFI_ENUM_SEALCHECK",
       enumeration(
           kEnum, "SealCheck",
           {{"Valid", {}, "A seal that verifies under a trusted key."},
            {"Invalid", {}, "A broken seal, or audio that no longer matches it."},
            {"UnknownKey", {}, "A well-formed seal under a key the verifier does not trust."},
            {"Absent", {}, "No seal."}},
           "What the verifier found, the input to [`decide`].")},
      {"BIND_META_ORSENA_FFI_ENUM_VERDICT",
       enumeration(
           kEnum, "Verdict",
           {{"Verified", {}, "A valid seal from a trusted key."},
            {"Unsealed",
             {},
             R"(No seal you can check, from someone who never seals. Neutral, never "fake".)"},
            {"Warning", {}, "No seal from a contact who always seals."},
            {"Alert",
             {},
             "A broken seal, a different key for a pinned contact, or a missing seal in "
             "strict mode."}},
           "What to show the user.")},

      {"BIND_META_ORSENA_FFI_ERROR_ORSENAERROR",
       enumeration(kError, "OrsenaError",
                   {{"InvalidArgument", reason,
                     "A key, seed or public key was not 32 bytes, or another argument was "
                     "invalid."},
                    {"File", reason,
                     "The WAV file could not be sealed or read (not 16-bit PCM, malformed, too "
                     "large...)."}},
                   "Why a call failed.")},
  };
}

// ---- tests ----

TEST(InterfaceRecords, EveryRecordDecodesToTheInterface) {
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Expected& want : expected_interface()) {
    SCOPED_TRACE(want.symbol);
    const std::span<const std::uint8_t> bytes = lib.symbol(want.symbol);
    ASSERT_GE(bytes.size(), 10u) << "missing, or smaller than a record head";
    const auto decoded = decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const Decoded& got = *decoded;
    EXPECT_EQ(got.kind, want.record.kind);
    EXPECT_EQ(got.library, want.record.library);
    EXPECT_EQ(got.namespace_name, want.record.namespace_name);
    EXPECT_EQ(got.module_path, want.record.module_path);
    EXPECT_EQ(got.name, want.record.name);
    EXPECT_FALSE(got.is_async);
    EXPECT_EQ(got.params, want.record.params);
    EXPECT_EQ(got.result, want.record.result);
    EXPECT_EQ(got.error, want.record.error);
    EXPECT_EQ(got.fields, want.record.fields);
    EXPECT_EQ(got.variants, want.record.variants);
    EXPECT_EQ(got.docs, want.record.docs);
  }
}

// The annotated example in docs/interface-records.md, byte for byte.
TEST(InterfaceRecords, NamespaceRecordIsTheDocumentedExample) {
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  const std::vector<std::uint8_t> want = {
      0x4F, 0x52, 0x53, 0x4D, 0x02, 0x01, 0x00, 0x00, 0x00, 0x1C,                      // head
      0x00, 0x00, 0x00, 0x0A, 'o',  'r',  's',  'e',  'n',  'a',  '_', 'f', 'f', 'i',  // library
      0x00, 0x00, 0x00, 0x0A, 'o',  'r',  's',  'e',  'n',  'a',  '_', 'f', 'f', 'i',  // namespace
  };
  const std::span<const std::uint8_t> got = lib.symbol("BIND_META_NAMESPACE_ORSENA_FFI");
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), want);
}

// The annotated parts of larger records in docs/interface-records.md, each found byte for byte in
// its record, so that the page cannot drift from the library.
TEST(InterfaceRecords, DocumentedPartsAreInTheirRecords) {
  using Bytes = std::vector<std::uint8_t>;
  // Appended byte by byte: GCC 12 misreads the bounds of a vector insert at -O3.
  const auto counted = [](std::string_view text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    Bytes out = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
    return out;
  };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
      for (std::uint8_t b : p) out.push_back(b);
    }
    return out;
  };
  struct Part {
    const char* what;
    const char* symbol;
    Bytes bytes;
  };
  const Part parts[] = {
      {"Trust.circle_key_id", "BIND_META_ORSENA_FFI_RECORD_TRUST",
       join({counted("circle_key_id"),
             {0x05},
             {0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0},
             {0x00},
             counted("Identifier of the circle key (see [`circle_key_id`]).")})},
      {"the parameters of circle_key_id", "BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID",
       join({{0, 0, 0, 1}, counted("key"), {0x0B, 0x00, 0x01}})},
      {"the parameter contact of decide", "BIND_META_ORSENA_FFI_FUNC_DECIDE",
       join({counted("contact"), {0x10, 0x21}, counted("Contact"), {0x01, 0x01, 0x00}})},
      {"the result and error of decide", "BIND_META_ORSENA_FFI_FUNC_DECIDE",
       join({{0x01, 0x20}, counted("Verdict"), {0x00}})},
  };
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Part& part : parts) {
    SCOPED_TRACE(part.what);
    const std::span<const std::uint8_t> record = lib.symbol(part.symbol);
    EXPECT_NE(std::search(record.begin(), record.end(), part.bytes.begin(), part.bytes.end()),
              record.end());
  }
}

// The reader itself must refuse what the format forbids, or the tests that decode the records
// prove little.
TEST(InterfaceRecords, ReaderRefusesMalformedRecords) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      // wrong magic
      {"magic", {'O', 'R', 'S', 'X', 0x02, 0x01, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      // a format version the reader does not know: 1 has no secret flags
      {"version", {'O', 'R', 'S', 'M', 0x01, 0x01, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      // body length larger than the symbol
      {"body length", {'O', 'R', 'S', 'M', 0x02, 0x01, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}},
      // a body byte left over after the namespace's two strings
      {"left over", {'O', 'R', 'S', 'M', 0x02, 0x01, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // an enum whose one variant's docs are cut short
      {"cut short", {'O', 'R', 'S', 'M', 0x02, 0x04, 0, 0, 0, 16, 0, 0, 0,
                     0,   0,   0,   0,   0,    0,    0, 0, 1, 0,  0, 0, 0}},
  };
  // What the first four cases spoil: a namespace record with two empty names.
  const std::vector<std::uint8_t> valid = {'O', 'R', 'S', 'M', 0x02, 0x01, 0, 0, 0,
                                           8,   0,   0,   0,   0,    0,    0, 0, 0};
  ASSERT_TRUE(decode(valid).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode(c.bytes).has_value());
  }
}

}  // namespace

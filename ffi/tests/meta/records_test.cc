// Reads the description records out of the built shared library, the way a binding generator
// would, and checks them against the rows of the interface table they are built from. The reader
// here follows docs/interface-records.md on its own; it shares nothing with the encoder, and it
// spells the table's descriptions itself. (That not one byte of the records moved is
// pinned_test.cc's job.)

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
#include "file/report.h"
#include "library.h"
#include "meta/interface.h"
#include "policy/decide.h"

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

// ---- the expected interface: the rows of the interface table, spelled as the reader spells ----

namespace meta = orsena::ffi::meta;

// Spelled from the enumerators' names, never from their byte values, so that a tag the encoder
// writes wrong decodes to a name other than the row's.
std::string spelled(meta::TypeTag tag, std::string_view name) {
  using enum meta::TypeTag;
  switch (tag) {
    case U8:
      return "u8";
    case I8:
      return "i8";
    case U16:
      return "u16";
    case I16:
      return "i16";
    case U32:
      return "u32";
    case I32:
      return "i32";
    case U64:
      return "u64";
    case I64:
      return "i64";
    case Boolean:
      return "bool";
    case String:
      return "string";
    case Bytes:
      return "bytes";
    case Optional:
      return "optional";
    case List:
      return "list";
    case Enum:
      return "enum " + std::string(name);
    case Record:
      return "record " + std::string(name);
    case Error:
      return "error " + std::string(name);
  }
  return "?";
}

std::string spelled(const meta::Type& t) {
  std::string out = spelled(t.leaf, t.name);
  for (std::size_t i = t.depth; i-- > 0;) out = spelled(t.wrappers[i], {}) + "<" + out + ">";
  return out;
}

std::string spelled(const std::optional<meta::Type>& t) {
  return t ? spelled(*t) : std::string();
}

std::string spelled(const std::optional<meta::Literal>& l) {
  if (!l) return {};
  switch (l->kind) {
    case meta::Literal::Kind::Absent:
      return "absent";
    case meta::Literal::Kind::Unsigned:
      return std::to_string(l->unsigned_value);
    case meta::Literal::Kind::Signed:
      return std::to_string(l->signed_value);
    case meta::Literal::Kind::Boolean:
      return l->boolean_value ? "true" : "false";
    case meta::Literal::Kind::String:
      return "\"" + std::string(l->string_value) + "\"";
  }
  return "?";
}

std::vector<Field> fields_of(std::span<const meta::Field> fields) {
  std::vector<Field> out;
  for (const meta::Field& f : fields) {
    out.push_back({.name = std::string(f.name),
                   .type = spelled(f.type),
                   .default_value = spelled(f.default_value),
                   .docs = std::string(f.docs),
                   .secret = f.secret});
  }
  return out;
}

Decoded described(const meta::Namespace& n) {
  Decoded d;
  d.kind = kNamespace;
  d.library = n.library;
  d.namespace_name = n.name;
  return d;
}

// What every record but the namespace's starts and ends with.
template <class Description>
Decoded element(std::uint8_t kind, const Description& e) {
  Decoded d;
  d.kind = kind;
  d.module_path = e.module_path;
  d.name = e.name;
  d.docs = e.docs;
  return d;
}

Decoded described(const meta::Function& f) {
  Decoded d = element(kFunction, f);
  d.is_async = f.is_async;
  for (const meta::Param& p : f.params) {
    d.params.push_back({.name = std::string(p.name),
                        .type = spelled(p.type),
                        .default_value = spelled(p.default_value),
                        .secret = p.secret});
  }
  d.result = spelled(f.result);
  d.error = spelled(f.error);
  return d;
}

Decoded described(const meta::Record& r) {
  Decoded d = element(kRecord, r);
  d.fields = fields_of(r.fields);
  return d;
}

Decoded described(const meta::Enum& e) {
  Decoded d = element(kEnum, e);
  for (const meta::Variant& v : e.variants) {
    d.variants.push_back({.name = std::string(v.name), .fields = {}, .docs = std::string(v.docs)});
  }
  return d;
}

Decoded described(const meta::Error& e) {
  Decoded d = element(kError, e);
  for (const meta::ErrorVariant& v : e.variants) {
    d.variants.push_back({.name = std::string(v.name),
                          .fields = fields_of(v.fields),
                          .docs = std::string(v.docs)});
  }
  return d;
}

struct Expected {
  std::string symbol;
  Decoded record;
};

// One record per row of the table that names an element, under the symbol the row exports.
std::vector<Expected> expected_interface() {
  namespace i = meta::orsena_interface;
  std::vector<Expected> out;
#define ORSENA_NAMESPACE(library_name, namespace_name, NAME) \
  out.push_back({"BIND_META_NAMESPACE_" #NAME, described(i::kNamespace)});
#define ORSENA_TYPE(KIND, NAME, description) \
  out.push_back({"BIND_META_ORSENA_FFI_" #KIND "_" #NAME, described(i::description)});
#define ORSENA_OPERATION(op, OP, ...) \
  out.push_back({"BIND_META_ORSENA_FFI_FUNC_" #OP, described(i::operation::op)});
#include "meta/interface.inc"
  return out;
}

// ---- tests ----

TEST(InterfaceRecords, EveryRecordDecodesToTheInterface) {
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Expected& want : expected_interface()) {
    SCOPED_TRACE(want.symbol);
    const std::span<const std::uint8_t> bytes = lib.symbol(want.symbol.c_str());
    ASSERT_GE(bytes.size(), 10u) << "missing, or smaller than a record head";
    const auto decoded = decode(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const Decoded& got = *decoded;
    EXPECT_EQ(got.kind, want.record.kind);
    EXPECT_EQ(got.library, want.record.library);
    EXPECT_EQ(got.namespace_name, want.record.namespace_name);
    EXPECT_EQ(got.module_path, want.record.module_path);
    EXPECT_EQ(got.name, want.record.name);
    EXPECT_EQ(got.is_async, want.record.is_async);
    EXPECT_EQ(got.params, want.record.params);
    EXPECT_EQ(got.result, want.record.result);
    EXPECT_EQ(got.error, want.record.error);
    EXPECT_EQ(got.fields, want.record.fields);
    EXPECT_EQ(got.variants, want.record.variants);
    EXPECT_EQ(got.docs, want.record.docs);
  }
}

// The tool and the JSON lines name checks and verdicts as the core does; a binding names them by
// the variants of their records. Both must be the same words, in the same order.
TEST(InterfaceRecords, EnumVariantsAreTheCoresNames) {
  namespace file = orsena::core::file;
  namespace policy = orsena::core::policy;
  struct Case {
    const char* symbol;
    std::vector<std::string_view> names;  // the core's, in the order of the enumerators
  };
  const Case cases[] = {
      {"BIND_META_ORSENA_FFI_ENUM_SEALCHECK",
       {file::check_name(file::SealCheck::Valid), file::check_name(file::SealCheck::Invalid),
        file::check_name(file::SealCheck::UnknownKey), file::check_name(file::SealCheck::Absent)}},
      {"BIND_META_ORSENA_FFI_ENUM_VERDICT",
       {policy::verdict_name(policy::Verdict::Verified),
        policy::verdict_name(policy::Verdict::Unsealed),
        policy::verdict_name(policy::Verdict::Warning),
        policy::verdict_name(policy::Verdict::Alert)}},
  };
  Library lib;
  ASSERT_NE(lib.handle(), nullptr) << dlerror();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto decoded = decode(lib.symbol(c.symbol));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    std::vector<std::string_view> variants;
    for (const Variant& v : decoded->variants) variants.push_back(v.name);
    EXPECT_EQ(variants, c.names);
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

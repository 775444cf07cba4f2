#pragma once
// Turns a description (describe.h) into the byte form of its record (docs/interface-records.md)
// during compilation. The encoder grows a constexpr std::vector; `freeze` measures the result in
// one constant evaluation and copies it into a std::array of exactly that size in another, so
// the exported record is plain read-only data with no code run at load time.

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/writer.h"
#include "meta/describe.h"

namespace orsena::ffi::meta {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'O', 'R', 'S', 'M'};
// 2: parameters and fields carry a secret flag after their default value.
inline constexpr std::uint8_t kFormatVersion = 2;
inline constexpr std::size_t kHeadSize = 10;  // magic, version, kind, body length

enum class RecordKind : std::uint8_t {
  Namespace = 0x01,
  Function = 0x02,
  Record = 0x03,
  Enum = 0x04,
  Error = 0x05,
};

class Encoder {
  // Defined ahead of its callers: clang cannot use, in a constant expression, a member template
  // that the class defines only further down.
  template <typename T>
  constexpr void be(T v) {
    std::uint8_t tmp[sizeof(T)]{};
    core::bytes::store_be(tmp, v);
    out_.insert(out_.end(), tmp, tmp + sizeof(T));
  }

 public:
  constexpr explicit Encoder(RecordKind kind) {
    out_.insert(out_.end(), kMagic.begin(), kMagic.end());
    out_.push_back(kFormatVersion);
    out_.push_back(static_cast<std::uint8_t>(kind));
    i32(0);  // body length, filled in by finish()
  }

  constexpr void u8(std::uint8_t v) { out_.push_back(v); }
  constexpr void boolean(bool v) { u8(v ? 1 : 0); }
  constexpr void u64(std::uint64_t v) { be(v); }
  constexpr void i64(std::int64_t v) { be(static_cast<std::uint64_t>(v)); }
  constexpr void i32(std::int32_t v) { be(static_cast<std::uint32_t>(v)); }
  constexpr void count(std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX)) throw "count does not fit a signed 32-bit value";
    i32(static_cast<std::int32_t>(n));
  }
  constexpr void string(std::string_view s) {
    count(s.size());
    for (char c : s) u8(static_cast<std::uint8_t>(c));
  }

  constexpr void type(const Type& t) {
    for (std::size_t i = 0; i < t.depth; ++i) u8(static_cast<std::uint8_t>(t.wrappers[i]));
    u8(static_cast<std::uint8_t>(t.leaf));
    if (t.leaf == TypeTag::Enum || t.leaf == TypeTag::Record || t.leaf == TypeTag::Error) {
      if (t.name.empty()) throw "a type reference needs a name";
      string(t.name);
    }
  }

  constexpr void optional_type(const std::optional<Type>& t) {
    boolean(t.has_value());
    if (t) type(*t);
  }

  constexpr void default_value(const std::optional<Literal>& d) {
    boolean(d.has_value());
    if (!d) return;
    u8(static_cast<std::uint8_t>(d->kind));
    switch (d->kind) {
      case Literal::Kind::Absent:
        break;
      case Literal::Kind::Unsigned:
        u64(d->unsigned_value);
        break;
      case Literal::Kind::Signed:
        i64(d->signed_value);
        break;
      case Literal::Kind::Boolean:
        boolean(d->boolean_value);
        break;
      case Literal::Kind::String:
        string(d->string_value);
        break;
    }
  }

  constexpr void fields(std::span<const Field> fs) {
    count(fs.size());
    for (const Field& f : fs) {
      string(f.name);
      type(f.type);
      default_value(f.default_value);
      boolean(f.secret);
      string(f.docs);
    }
  }

  // Writes the body length into the head and hands over the bytes.
  constexpr std::vector<std::uint8_t> finish() && {
    const std::size_t body = out_.size() - kHeadSize;
    if (body > static_cast<std::size_t>(INT32_MAX)) throw "record body too long";
    core::bytes::store_be(out_.data() + kHeadSize - 4, static_cast<std::uint32_t>(body));
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
};

constexpr std::vector<std::uint8_t> encode(const Namespace& ns) {
  Encoder e(RecordKind::Namespace);
  e.string(ns.library);
  e.string(ns.name);
  return std::move(e).finish();
}

constexpr std::vector<std::uint8_t> encode(const Function& fn) {
  Encoder e(RecordKind::Function);
  e.string(fn.module_path);
  e.string(fn.name);
  e.boolean(fn.is_async);
  e.count(fn.params.size());
  for (const Param& p : fn.params) {
    e.string(p.name);
    e.type(p.type);
    e.default_value(p.default_value);
    e.boolean(p.secret);
  }
  e.optional_type(fn.result);
  e.optional_type(fn.error);
  e.string(fn.docs);
  return std::move(e).finish();
}

constexpr std::vector<std::uint8_t> encode(const Record& r) {
  Encoder e(RecordKind::Record);
  e.string(r.module_path);
  e.string(r.name);
  e.fields(r.fields);
  e.string(r.docs);
  return std::move(e).finish();
}

constexpr std::vector<std::uint8_t> encode(const Enum& en) {
  Encoder e(RecordKind::Enum);
  e.string(en.module_path);
  e.string(en.name);
  e.count(en.variants.size());
  for (const Variant& v : en.variants) {
    e.string(v.name);
    e.string(v.docs);
  }
  e.string(en.docs);
  return std::move(e).finish();
}

constexpr std::vector<std::uint8_t> encode(const Error& er) {
  Encoder e(RecordKind::Error);
  e.string(er.module_path);
  e.string(er.name);
  e.count(er.variants.size());
  for (const ErrorVariant& v : er.variants) {
    e.string(v.name);
    e.fields(v.fields);
    e.string(v.docs);
  }
  e.string(er.docs);
  return std::move(e).finish();
}

// The record of `Description` as an array of exactly its size.
template <const auto& Description>
consteval auto freeze() {
  constexpr std::size_t size = encode(Description).size();
  std::array<std::uint8_t, size> out{};
  const std::vector<std::uint8_t> bytes = encode(Description);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

}  // namespace orsena::ffi::meta

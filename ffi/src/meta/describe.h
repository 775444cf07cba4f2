#pragma once
// The vocabulary in which the interface describes itself: types, default values, parameters,
// fields, variants, and the five kinds of description record. Everything is a literal type, so
// descriptions are constexpr data and encode.h can turn them into bytes during compilation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orsena::ffi::meta {

// One byte opens every type; the reference tags are followed by a name, the wrapper tags by the
// wrapped type.
enum class TypeTag : std::uint8_t {
  U8 = 0x01,
  I8 = 0x02,
  U16 = 0x03,
  I16 = 0x04,
  U32 = 0x05,
  I32 = 0x06,
  U64 = 0x07,
  I64 = 0x08,
  Boolean = 0x09,
  String = 0x0A,
  Bytes = 0x0B,
  Optional = 0x10,
  List = 0x11,
  Enum = 0x20,
  Record = 0x21,
  Error = 0x22,
};

// A type as the chain of its wrappers, outermost first, ending in a leaf. Four levels are more
// than this interface needs (it nests at most two: an optional record, a list of integers).
struct Type {
  static constexpr std::size_t kMaxWrappers = 4;
  std::array<TypeTag, kMaxWrappers> wrappers{};
  std::size_t depth = 0;
  TypeTag leaf = TypeTag::U8;
  std::string_view name{};  // the referenced type, for Enum, Record and Error leaves
};

namespace type {

constexpr Type leaf(TypeTag tag, std::string_view name = {}) {
  Type t;
  t.leaf = tag;
  t.name = name;
  return t;
}

inline constexpr Type u8 = leaf(TypeTag::U8);
inline constexpr Type i8 = leaf(TypeTag::I8);
inline constexpr Type u16 = leaf(TypeTag::U16);
inline constexpr Type i16 = leaf(TypeTag::I16);
inline constexpr Type u32 = leaf(TypeTag::U32);
inline constexpr Type i32 = leaf(TypeTag::I32);
inline constexpr Type u64 = leaf(TypeTag::U64);
inline constexpr Type i64 = leaf(TypeTag::I64);
inline constexpr Type boolean = leaf(TypeTag::Boolean);
inline constexpr Type string = leaf(TypeTag::String);
inline constexpr Type bytes = leaf(TypeTag::Bytes);

constexpr Type enumeration(std::string_view name) {
  return leaf(TypeTag::Enum, name);
}
constexpr Type record(std::string_view name) {
  return leaf(TypeTag::Record, name);
}
constexpr Type error(std::string_view name) {
  return leaf(TypeTag::Error, name);
}

// Puts `tag` outside everything `inner` already wraps.
constexpr Type wrap(TypeTag tag, Type inner) {
  if (inner.depth == Type::kMaxWrappers) throw "type nested too deeply";
  Type t = inner;
  t.wrappers[0] = tag;
  for (std::size_t i = 0; i < inner.depth; ++i) t.wrappers[i + 1] = inner.wrappers[i];
  t.depth = inner.depth + 1;
  return t;
}
constexpr Type optional(Type inner) {
  return wrap(TypeTag::Optional, inner);
}
constexpr Type list(Type inner) {
  return wrap(TypeTag::List, inner);
}

// No type: the result of an operation that returns nothing, the error of one that cannot fail.
inline constexpr std::nullopt_t none = std::nullopt;

}  // namespace type

// The value a caller's generated code fills in when an argument or field is left out.
struct Literal {
  enum class Kind : std::uint8_t {
    Absent = 0x01,    // an optional value that is not there
    Unsigned = 0x02,  // any unsigned integer type
    Signed = 0x03,    // any signed integer type
    Boolean = 0x04,
    String = 0x05,
  };
  Kind kind = Kind::Absent;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  bool boolean_value = false;
  std::string_view string_value{};
};

namespace literal {

inline constexpr Literal absent{};
constexpr Literal unsigned_int(std::uint64_t v) {
  return {.kind = Literal::Kind::Unsigned, .unsigned_value = v};
}
constexpr Literal signed_int(std::int64_t v) {
  return {.kind = Literal::Kind::Signed, .signed_value = v};
}
constexpr Literal boolean(bool v) {
  return {.kind = Literal::Kind::Boolean, .boolean_value = v};
}
constexpr Literal string(std::string_view v) {
  return {.kind = Literal::Kind::String, .string_value = v};
}

}  // namespace literal

// `secret` marks a key or seed: the caller's generated code keeps such a value out of its
// printed forms and wipes the copies it makes.
struct Param {
  std::string_view name;
  Type type;
  std::optional<Literal> default_value{};
  bool secret = false;
};

// The parameters of an operation's row in interface.inc, as calls, so that a row with any
// number of them (none included) becomes one array.
constexpr Param param(std::string_view name, Type type) {
  return {.name = name, .type = type};
}
constexpr Param param(std::string_view name, Type type, Literal default_value) {
  return {.name = name, .type = type, .default_value = default_value};
}
constexpr Param secret_param(std::string_view name, Type type) {
  return {.name = name, .type = type, .secret = true};
}
template <class... P>
constexpr std::array<Param, sizeof...(P)> params(P... p) {
  return {p...};
}

struct Field {
  std::string_view name;
  Type type;
  std::optional<Literal> default_value{};
  bool secret = false;  // as for a parameter
  std::string_view docs{};
};

struct Variant {
  std::string_view name;
  std::string_view docs{};
};

struct ErrorVariant {
  std::string_view name;
  std::span<const Field> fields{};
  std::string_view docs{};
};

struct Namespace {
  std::string_view library;
  std::string_view name;
};

struct Function {
  std::string_view module_path;
  std::string_view name;
  bool is_async = false;
  std::span<const Param> params{};
  std::optional<Type> result{};
  std::optional<Type> error{};
  std::string_view docs{};
};

struct Record {
  std::string_view module_path;
  std::string_view name;
  std::span<const Field> fields{};
  std::string_view docs{};
};

struct Enum {
  std::string_view module_path;
  std::string_view name;
  std::span<const Variant> variants{};
  std::string_view docs{};
};

struct Error {
  std::string_view module_path;
  std::string_view name;
  std::span<const ErrorVariant> variants{};
  std::string_view docs{};
};

}  // namespace orsena::ffi::meta

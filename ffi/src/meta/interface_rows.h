// The operations of one interface table as descriptions, and the checks of its rows, included
// inside the C++ namespace of that interface with ORSENA_ROWS naming its table; the namespace
// already holds kModule and the described types (types.h, ext_types.h). No include guard: each
// interface includes it once.
//
// Every operation becomes a Function, <interface>::operation::<op>. The checks run during
// compilation, so that no record can point a generator at something that is not there: every
// row's capitalised names agree with its names, and every type an operation or a field refers
// to is a described type of that kind.


#define ORSENA_OPERATION(op, OP, checksum, result_type, error_type, documentation, ...) \
  namespace operation_params {                                                          \
  inline constexpr auto op = params(__VA_ARGS__);                                       \
  }                                                                                     \
  namespace operation {                                                                 \
  inline constexpr Function op{.module_path = kModule,                                  \
                               .name = #op,                                             \
                               .params = operation_params::op,                          \
                               .result = result_type,                                   \
                               .error = error_type,                                     \
                               .docs = documentation};                                  \
  }
#include ORSENA_ROWS

// ---- checks of the rows ----

namespace check {

constexpr bool is_capitalised(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char want = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper[i] != want) return false;
  }
  return true;
}

struct Described {
  TypeTag tag;
  std::string_view kind;  // as the row spells it
  std::string_view name;
};
constexpr Described described(const Record& r) {
  return {TypeTag::Record, "RECORD", r.name};
}
constexpr Described described(const Enum& e) {
  return {TypeTag::Enum, "ENUM", e.name};
}
constexpr Described described(const Error& e) {
  return {TypeTag::Error, "ERROR", e.name};
}

#define ORSENA_TYPE(KIND, NAME, description) described(description),
inline constexpr Described kTypes[] = {
#include ORSENA_ROWS
};

constexpr bool resolves(const Type& t) {
  if (t.leaf != TypeTag::Enum && t.leaf != TypeTag::Record && t.leaf != TypeTag::Error) {
    return true;
  }
  for (const Described& d : kTypes) {
    if (d.tag == t.leaf && d.name == t.name) return true;
  }
  return false;
}

constexpr bool resolves(const std::optional<Type>& t) {
  return !t || resolves(*t);
}

constexpr bool resolves(const Function& f) {
  for (const Param& p : f.params) {
    if (!resolves(p.type)) return false;
  }
  return resolves(f.result) && resolves(f.error);
}

constexpr bool resolves(std::span<const Field> fields) {
  for (const Field& f : fields) {
    if (!resolves(f.type)) return false;
  }
  return true;
}
constexpr bool resolves(const Record& r) {
  return resolves(r.fields);
}
constexpr bool resolves(const Enum&) {
  return true;
}
constexpr bool resolves(const Error& e) {
  for (const ErrorVariant& v : e.variants) {
    if (!resolves(v.fields)) return false;
  }
  return true;
}

#define ORSENA_NAMESPACE(library_name, namespace_name, NAME)         \
  static_assert(is_capitalised(#namespace_name, #NAME),              \
                ORSENA_ROWS ": the namespace's symbol name is not " \
                "its name in capitals");
#define ORSENA_TYPE(KIND, NAME, description)                                        \
  static_assert(described(description).kind == #KIND,                               \
                ORSENA_ROWS ": " #description " is not of the kind its row says"); \
  static_assert(is_capitalised(described(description).name, #NAME),                 \
                ORSENA_ROWS ": the symbol name of " #description                   \
                " is not its name in "                                              \
                "capitals");                                                        \
  static_assert(resolves(description),                                              \
                "a field of " #description " refers to a type that is not described");
#define ORSENA_OPERATION(op, OP, ...)                                              \
  static_assert(is_capitalised(#op, #OP),                                          \
                ORSENA_ROWS ": " #OP " is not the operation's name in capitals"); \
  static_assert(resolves(operation::op),                                           \
                ORSENA_ROWS ": operation " #op " refers to a type that is not described");
#include ORSENA_ROWS

}  // namespace check


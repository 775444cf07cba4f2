// Holds the declarations of orsena_ffi.h against the rows of interface.inc during compilation:
// each operation's exported function must take, in order, one C argument per parameter of its
// row and the CallStatus, and return what its row's result becomes at the boundary. Integers
// cross as plain integers of their width; every other value crosses in a ByteBuffer. (That the
// header declares exactly the exported names is checked by the build from the same rows.)

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "meta/ext_interface.h"
#include "meta/interface.h"
#include "orsena_ext.h"
#include "orsena_ffi.h"

namespace orsena::ffi::meta {
namespace {

// The C type of a value of a type whose chain starts with `outer` (its leaf when unwrapped).
template <TypeTag Outer>
struct CType {
  using type = ByteBuffer;
};
template <>
struct CType<TypeTag::U8> {
  using type = std::uint8_t;
};
template <>
struct CType<TypeTag::I8> {
  using type = std::int8_t;
};
template <>
struct CType<TypeTag::U16> {
  using type = std::uint16_t;
};
template <>
struct CType<TypeTag::I16> {
  using type = std::int16_t;
};
template <>
struct CType<TypeTag::U32> {
  using type = std::uint32_t;
};
template <>
struct CType<TypeTag::I32> {
  using type = std::int32_t;
};
template <>
struct CType<TypeTag::U64> {
  using type = std::uint64_t;
};
template <>
struct CType<TypeTag::I64> {
  using type = std::int64_t;
};

constexpr TypeTag outer(const Type& t) {
  return t.depth == 0 ? t.leaf : t.wrappers[0];
}

template <const Function& F>
using Result = std::conditional_t<F.result.has_value(),
                                  typename CType<outer(F.result.value_or(Type{}))>::type, void>;

template <const Function& F, std::size_t... I>
auto signature(std::index_sequence<I...>)
    -> Result<F> (*)(typename CType<outer(F.params[I].type)>::type..., CallStatus*);

template <const Function& F>
using Signature = decltype(signature<F>(std::make_index_sequence<F.params.size()>()));

#define ORSENA_OPERATION(op, ...)                                           \
  static_assert(std::is_same_v<decltype(&bind_orsena_ffi_fn_func_##op),     \
                               Signature<orsena_interface::operation::op>>, \
                "orsena_ffi.h declares bind_orsena_ffi_fn_func_" #op        \
                " otherwise than "                                          \
                "its row in interface.inc");
#include "meta/interface.inc"

#define ORSENA_OPERATION(op, ...)                                        \
  static_assert(std::is_same_v<decltype(&bind_orsena_ext_fn_func_##op),  \
                               Signature<ext_interface::operation::op>>, \
                "orsena_ext.h declares bind_orsena_ext_fn_func_" #op     \
                " otherwise than its row in ext_interface.inc");
#include "meta/ext_interface.inc"

}  // namespace
}  // namespace orsena::ffi::meta

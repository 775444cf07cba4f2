// The exported description records, one per row of interface.inc that names an element of the
// interface. Each is a std::array built during compilation from its description; its bytes are
// what a binding generator reads from the compiled library.
//
// The public header declares these as `const uint8_t NAME[]`. A std::array<uint8_t, N> has the
// same size, alignment and bytes, which is all the dynamic symbol carries, but the two
// declarations cannot meet in one C++ translation unit, so this file does not include it.

#include <array>
#include <cstdint>

#include "meta/encode.h"
#include "meta/ext_interface.h"
#include "meta/interface.h"

namespace m = orsena::ffi::meta;
namespace i = orsena::ffi::meta::orsena_interface;
namespace x = orsena::ffi::meta::ext_interface;

#define ORSENA_META_RECORD(symbol, description) \
  extern "C" [[gnu::visibility("default")]] constexpr auto symbol = m::freeze<description>();

#define ORSENA_NAMESPACE(library_name, namespace_name, NAME) \
  ORSENA_META_RECORD(BIND_META_NAMESPACE_##NAME, i::kNamespace)
#define ORSENA_TYPE(KIND, NAME, description) \
  ORSENA_META_RECORD(BIND_META_ORSENA_FFI_##KIND##_##NAME, i::description)
#define ORSENA_OPERATION(op, OP, ...) \
  ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_##OP, i::operation::op)
#include "meta/interface.inc"

// orsena_ext's, from its own rows.
#define ORSENA_NAMESPACE(library_name, namespace_name, NAME) \
  ORSENA_META_RECORD(BIND_META_NAMESPACE_##NAME, x::kNamespace)
#define ORSENA_TYPE(KIND, NAME, description) \
  ORSENA_META_RECORD(BIND_META_ORSENA_EXT_##KIND##_##NAME, x::description)
#define ORSENA_OPERATION(op, OP, ...) \
  ORSENA_META_RECORD(BIND_META_ORSENA_EXT_FUNC_##OP, x::operation::op)
#include "meta/ext_interface.inc"

// The other records' symbols start with the namespace's name in capitals, as the exported set
// that the build reads from the same rows does.
static_assert(i::check::is_capitalised(i::kNamespace.name, "ORSENA_FFI"));
static_assert(x::check::is_capitalised(x::kNamespace.name, "ORSENA_EXT"));

#pragma once
// The whole interface of orsena_ffi as descriptions: the namespace and the types (types.h) and
// one Function per ORSENA_OPERATION row of interface.inc, as
// orsena_interface::operation::<op>. Checked here, during compilation, so that no record can
// point a generator at something that is not there: every row's capitalised names agree with
// its names, and every type an operation or a field refers to is a described type of that kind.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "meta/describe.h"
#include "meta/types.h"

namespace orsena::ffi::meta::orsena_interface {

#define ORSENA_ROWS "meta/interface.inc"
#include "meta/interface_rows.h"
#undef ORSENA_ROWS

}  // namespace orsena::ffi::meta::orsena_interface

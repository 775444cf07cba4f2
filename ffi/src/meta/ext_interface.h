#pragma once
// The whole of orsena_ext as descriptions: its namespace and types (ext_types.h) and one
// Function per row of ext_interface.inc, as ext_interface::operation::<op>, checked as
// interface.h checks orsena_ffi's.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "meta/describe.h"
#include "meta/ext_types.h"

namespace orsena::ffi::meta::ext_interface {

#define ORSENA_ROWS "meta/ext_interface.inc"
#include "meta/interface_rows.h"
#undef ORSENA_ROWS

}  // namespace orsena::ffi::meta::ext_interface

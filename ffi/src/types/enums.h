#pragma once
// The interface enumerations. Each is defined once, in the core, with the values its own domain
// gives it; the wire form numbers the variants from 1, and only wire/ applies that rule.

#include "file/report.h"
#include "file/types.h"
#include "policy/decide.h"

namespace orsena::ffi::types {

using SealMode = core::file::SealMode;
using SealCheck = core::file::SealCheck;
using Verdict = core::policy::Verdict;

}  // namespace orsena::ffi::types

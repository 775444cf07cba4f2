#pragma once
// Writing the outcome of a failed call into the caller's CallStatus. A successful call writes
// nothing, so these are the only writers of the record.

#include <source_location>
#include <string_view>

#include "orsena_ffi.h"
#include "types/error.h"
#include "wire/error.h"

namespace orsena::ffi::boundary {

// Code 1: the operation's error, encoded into a fresh error buffer. Raises if it cannot be
// encoded.
void report_error(CallStatus* status, const types::OrsenaError& error);

// Code 2 for an argument that did not decode: "Failed to convert arg '<name>':\n<message>".
void report_argument(CallStatus* status, std::string_view name, const wire::Error& error);

// Code 2 for an internal failure: writes the diagnostic to stderr, then the message as raw
// UTF-8. An empty message is reported as "Unknown panic!". Never throws.
void report_internal(CallStatus* status, std::string_view message,
                     const std::source_location& where) noexcept;

}  // namespace orsena::ffi::boundary

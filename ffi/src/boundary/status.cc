/*
 * Fills the caller's CallStatus after a failed call, building the error buffer first and storing
 * it and the code only once it exists. If report_error or report_argument throws on the way, the
 * record is therefore untouched, and the frame's catch can still write an internal failure through
 * report_internal, which never throws.
 */
#include "boundary/status.h"

#include <cstdio>
#include <span>
#include <string>

#include "boundary/buffer.h"
#include "boundary/results.h"

namespace orsena::ffi::boundary {
namespace {

constexpr std::string_view kUnknownPanic = "Unknown panic!";

std::span<const std::uint8_t> utf8(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void write_diagnostic(std::string_view message, const std::source_location& where) noexcept {
  try {
    std::string line = "orsena_ffi: internal failure: ";
    line += message;
    line += "\n  raised at ";
    line += where.file_name();
    line += ':';
    line += std::to_string(where.line());
    line += " in ";
    line += where.function_name();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Out of memory while describing a failure: the status still carries it.
  }
}

}  // namespace

void report_error(CallStatus* status, const types::OrsenaError& error) {
  ByteBuffer encoded = encode_result(error).release();
  status->error_buf = encoded;
  status->code = CALL_ERROR;
}

void report_argument(CallStatus* status, std::string_view name, const wire::Error& error) {
  std::string text = "Failed to convert arg '";
  text += name;
  text += "':\n";
  text += wire::message(error);
  // The text goes out as raw UTF-8 with no count in front, unlike the wire-encoded error of
  // report_error.
  ByteBuffer buf = OwnedBuffer::copy_of(utf8(text)).release();
  status->error_buf = buf;
  status->code = CALL_INTERNAL_ERROR;
}

void report_internal(CallStatus* status, std::string_view message,
                     const std::source_location& where) noexcept {
  // The frame's catch-all passes an empty message, having no exception object to read.
  if (message.empty()) message = kUnknownPanic;
  write_diagnostic(message, where);
  // If the copy below throws, error_buf receives this empty buffer.
  ByteBuffer buf = empty_buffer();
  try {
    buf = OwnedBuffer::copy_of(utf8(message)).release();
  } catch (...) {
    // No memory for the text: the code alone has to tell the caller.
  }
  status->error_buf = buf;
  status->code = CALL_INTERNAL_ERROR;
}

}  // namespace orsena::ffi::boundary

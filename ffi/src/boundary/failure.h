#pragma once
// Internal failures: bugs, broken buffers handed in by the caller, results too long to encode.
// They are raised as an exception that carries its message and the place it was raised, and
// the frame of every exported function turns them into call-status code 2.

#include <exception>
#include <source_location>
#include <string>
#include <utility>

namespace orsena::ffi::boundary {

class InternalFailure : public std::exception {
 public:
  InternalFailure(std::string message, std::source_location where) noexcept
      : message_(std::move(message)), where_(where) {}

  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const std::source_location& where() const noexcept { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

// Raises an internal failure at the caller's place in the source.
[[noreturn]] void raise(std::string message,
                        std::source_location where = std::source_location::current());

}  // namespace orsena::ffi::boundary

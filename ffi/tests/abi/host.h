#pragma once
// What a host-language caller does around each call, written against the public header only:
// build argument buffers with ffi_orsena_ffi_buffer_from_bytes, set the status code to 0, read
// the status, decode and release what comes back. Decoding here is written independently of
// the library's own wire code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orsena_ffi.h"

namespace orsena_test {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes hex(std::string_view text);
[[nodiscard]] Bytes concat(std::initializer_list<Bytes> parts);
// The wire form of a byte string: signed 32-bit big-endian count, then the bytes.
[[nodiscard]] Bytes byte_string(const Bytes& body);
[[nodiscard]] std::uint32_t be32(const Bytes& bytes, std::size_t at);

// A caller-owned buffer holding a copy of `bytes` (fails the test if the copy fails).
[[nodiscard]] ByteBuffer to_buffer(const Bytes& bytes);
// The `len` bytes of a returned buffer; the buffer is released.
[[nodiscard]] Bytes take(ByteBuffer buf);

[[nodiscard]] inline bool is_null(const ByteBuffer& b) {
  return b.data == nullptr && b.capacity == 0 && b.len == 0;
}

struct HostError {
  std::int32_t variant = 0;  // 1 InvalidArgument, 2 File
  std::string reason;
};

// A CallStatus set up for one call. Releases any error buffer the call left in it.
class Status {
 public:
  Status() = default;
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status();

  [[nodiscard]] CallStatus* out() { return &status_; }
  [[nodiscard]] int code() const { return status_.code; }
  [[nodiscard]] const ByteBuffer& error_buf() const { return status_.error_buf; }
  // Code 2: the raw UTF-8 message. Takes error_buf.
  [[nodiscard]] std::string message();
  // Code 1: the decoded OrsenaError. Takes error_buf.
  [[nodiscard]] HostError error();

 private:
  CallStatus status_{CALL_SUCCESS, {0, 0, nullptr}};
};

}  // namespace orsena_test

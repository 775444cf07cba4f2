/*
 * Carries bytes between test data and library buffers, and turns a failed call's status into a
 * value a test can compare. Input is encoded by byte_string and copied into a library buffer by
 * to_buffer; results come back through take, which copies and then frees. Status::message and
 * Status::error also go through take and then reset the status, so its destructor frees just an
 * error buffer that was not read.
 */
#include "abi/host.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orsena_test {

Bytes hex(std::string_view text) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("not a hex digit");
  };
  // Spaces are dropped before pairing, so they may stand anywhere, even between the two digits of
  // a byte.
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) << 4 | nibble(digits[i + 1])));
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes byte_string(const Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes out;
  out.reserve(4 + body.size());
  // The cast keeps the low eight bits of each shift, so a count of 32 comes out as 00 00 00 20.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
  if (bytes.size() < at + 4) throw std::out_of_range("be32 past the end");
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

ByteBuffer to_buffer(const Bytes& bytes) {
  CallStatus status{CALL_SUCCESS, {0, 0, nullptr}};
  ByteBuffer buf = ffi_orsena_ffi_buffer_from_bytes(
      BorrowedBytes{static_cast<std::int32_t>(bytes.size()), bytes.data()}, &status);
  EXPECT_EQ(status.code, CALL_SUCCESS);
  return buf;
}

Bytes take(ByteBuffer buf) {
  Bytes out;
  // The data pointer of an empty buffer may be null or a placeholder and must not be read.
  if (buf.len > 0) out.assign(buf.data, buf.data + buf.len);
  CallStatus status{CALL_SUCCESS, {0, 0, nullptr}};
  ffi_orsena_ffi_buffer_free(buf, &status);
  EXPECT_EQ(status.code, CALL_SUCCESS);
  return out;
}

Status::~Status() {
  if (status_.code != CALL_SUCCESS) (void)take(status_.error_buf);
}

std::string Status::message() {
  EXPECT_EQ(status_.code, CALL_INTERNAL_ERROR);
  Bytes raw = take(status_.error_buf);
  // Without this reset the destructor would free the same buffer again.
  status_ = CallStatus{CALL_SUCCESS, {0, 0, nullptr}};
  return std::string(raw.begin(), raw.end());
}

HostError Status::error() {
  EXPECT_EQ(status_.code, CALL_ERROR);
  Bytes raw = take(status_.error_buf);
  status_ = CallStatus{CALL_SUCCESS, {0, 0, nullptr}};
  HostError e;
  e.variant = static_cast<std::int32_t>(be32(raw, 0));
  const std::uint32_t n = be32(raw, 4);
  EXPECT_EQ(raw.size(), 8u + n) << "the error buffer holds exactly one OrsenaError";
  // The expectation above doesn't stop the test, so the length is tested again before copying. A
  // 29-byte reason needs 37 bytes: variant at 0, count at 4, text from 8.
  if (raw.size() >= 8u + n) e.reason.assign(raw.begin() + 8, raw.begin() + 8 + n);
  return e;
}

}  // namespace orsena_test

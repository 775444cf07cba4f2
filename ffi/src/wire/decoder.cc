#include "wire/decoder.h"

namespace orsena::ffi::wire {

// A failed read consumes nothing, so what remains after it is what remained before.

bool Decoder::u8(std::uint8_t* out) noexcept {
  return reader_.u8(out) || fail(Error::not_enough(reader_.remaining(), 1));
}

bool Decoder::u32(std::uint32_t* out) noexcept {
  return reader_.u32be(out) || fail(Error::not_enough(reader_.remaining(), 4));
}

bool Decoder::u64(std::uint64_t* out) noexcept {
  return reader_.u64be(out) || fail(Error::not_enough(reader_.remaining(), 8));
}

bool Decoder::i32(std::int32_t* out) noexcept {
  return reader_.i32be(out) || fail(Error::not_enough(reader_.remaining(), 4));
}

bool Decoder::boolean(bool* out) noexcept {
  std::uint8_t b = 0;
  if (!u8(&b)) return false;
  if (b > 1) return fail(Error::of(Fault::BadBoolean));
  *out = b == 1;
  return true;
}

bool Decoder::option_tag(bool* present) noexcept {
  std::uint8_t tag = 0;
  if (!u8(&tag)) return false;
  if (tag > 1) return fail(Error::of(Fault::BadOptionTag));
  *present = tag == 1;
  return true;
}

bool Decoder::byte_string(core::bytes::View* out) noexcept {
  std::int32_t count = 0;
  if (!i32(&count)) return false;
  if (count < 0) return fail(Error::of(Fault::NegativeCount));
  // Callers' decoders take a byte string one byte at a time, so a short one always fails at
  // its first missing byte, with nothing left: report it the same way.
  return reader_.bytes(static_cast<std::size_t>(count), out) || fail(Error::not_enough(0, 1));
}

bool Decoder::list_count(std::int32_t* out) noexcept {
  std::int32_t count = 0;
  if (!i32(&count)) return false;
  if (count < 0) return fail(Error::of(Fault::NegativeCount));
  *out = count;
  return true;
}

bool Decoder::enum_index(std::int32_t count, Fault fault, std::int32_t* out) noexcept {
  std::int32_t index = 0;
  if (!i32(&index)) return false;
  if (index < 1 || index > count) return fail(Error::bad_index(fault, index));
  *out = index;
  return true;
}

bool Decoder::finish() noexcept {
  return reader_.empty() || fail(Error::junk(reader_.remaining()));
}

}  // namespace orsena::ffi::wire

#include "wire/decoder.h"

namespace orsena::ffi::wire {

std::expected<std::uint8_t, Error> Decoder::u8() noexcept {
  const std::size_t left = reader_.remaining();
  if (auto v = reader_.u8()) return *v;
  return std::unexpected(Error::not_enough(left, 1));
}

std::expected<std::uint32_t, Error> Decoder::u32() noexcept {
  const std::size_t left = reader_.remaining();
  if (auto v = reader_.u32be()) return *v;
  return std::unexpected(Error::not_enough(left, 4));
}

std::expected<std::int32_t, Error> Decoder::i32() noexcept {
  const std::size_t left = reader_.remaining();
  if (auto v = reader_.i32be()) return *v;
  return std::unexpected(Error::not_enough(left, 4));
}

std::expected<bool, Error> Decoder::boolean() noexcept {
  auto b = u8();
  if (!b) return std::unexpected(b.error());
  if (*b > 1) return std::unexpected(Error::of(Fault::BadBoolean));
  return *b == 1;
}

std::expected<bool, Error> Decoder::option_tag() noexcept {
  auto tag = u8();
  if (!tag) return std::unexpected(tag.error());
  if (*tag > 1) return std::unexpected(Error::of(Fault::BadOptionTag));
  return *tag == 1;
}

std::expected<ByteView, Error> Decoder::byte_string() noexcept {
  auto count = i32();
  if (!count) return std::unexpected(count.error());
  if (*count < 0) return std::unexpected(Error::of(Fault::NegativeCount));
  if (auto body = reader_.bytes(static_cast<std::size_t>(*count))) return *body;
  // Callers' decoders take a byte string one byte at a time, so a short one always fails at
  // its first missing byte, with nothing left: report it the same way.
  return std::unexpected(Error::not_enough(0, 1));
}

std::expected<std::int32_t, Error> Decoder::enum_index(std::int32_t count, Fault fault) noexcept {
  auto index = i32();
  if (!index) return std::unexpected(index.error());
  if (*index < 1 || *index > count) return std::unexpected(Error::bad_index(fault, *index));
  return *index;
}

std::expected<void, Error> Decoder::finish() const noexcept {
  if (!reader_.empty()) return std::unexpected(Error::junk(reader_.remaining()));
  return {};
}

}  // namespace orsena::ffi::wire

#include "wire/decode.h"

#include <utility>

#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

// One value, then the end of the buffer.
template <class Read>
auto whole(ByteView bytes, Read read) noexcept -> decltype(read(std::declval<Decoder&>())) {
  Decoder d(bytes);
  auto value = read(d);
  if (!value) return value;
  if (auto end = d.finish(); !end) return std::unexpected(end.error());
  return value;
}

std::expected<std::optional<ByteView>, Error> optional_byte_string(Decoder& d) noexcept {
  auto present = d.option_tag();
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::nullopt;
  auto body = d.byte_string();
  if (!body) return std::unexpected(body.error());
  return std::optional<ByteView>(*body);
}

std::expected<types::Contact, Error> contact(Decoder& d) noexcept {
  types::Contact c;
  auto always_seals = d.boolean();
  if (!always_seals) return std::unexpected(always_seals.error());
  c.always_seals = *always_seals;
  auto strict = d.boolean();
  if (!strict) return std::unexpected(strict.error());
  c.strict = *strict;
  return c;
}

}  // namespace

template <>
std::expected<ByteView, Error> decode<ByteView>(ByteView bytes) noexcept {
  return whole(bytes, [](Decoder& d) { return d.byte_string(); });
}

template <>
std::expected<types::SealMode, Error> decode<types::SealMode>(ByteView bytes) noexcept {
  return whole(bytes, [](Decoder& d) -> std::expected<types::SealMode, Error> {
    auto index = d.enum_index(variant_count<types::SealMode>(), Fault::BadSealMode);
    if (!index) return std::unexpected(index.error());
    return variant_at<types::SealMode>(*index);
  });
}

template <>
std::expected<types::SealCheck, Error> decode<types::SealCheck>(ByteView bytes) noexcept {
  return whole(bytes, [](Decoder& d) -> std::expected<types::SealCheck, Error> {
    auto index = d.enum_index(variant_count<types::SealCheck>(), Fault::BadSealCheck);
    if (!index) return std::unexpected(index.error());
    return variant_at<types::SealCheck>(*index);
  });
}

template <>
std::expected<std::optional<types::Contact>, Error> decode<std::optional<types::Contact>>(
    ByteView bytes) noexcept {
  return whole(bytes, [](Decoder& d) -> std::expected<std::optional<types::Contact>, Error> {
    auto present = d.option_tag();
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::nullopt;
    auto c = contact(d);
    if (!c) return std::unexpected(c.error());
    return std::optional<types::Contact>(*c);
  });
}

template <>
std::expected<types::Trust, Error> decode<types::Trust>(ByteView bytes) noexcept {
  return whole(bytes, [](Decoder& d) -> std::expected<types::Trust, Error> {
    types::Trust t;
    auto circle_key = optional_byte_string(d);
    if (!circle_key) return std::unexpected(circle_key.error());
    t.circle_key = *circle_key;
    auto circle_key_id = d.u32();
    if (!circle_key_id) return std::unexpected(circle_key_id.error());
    t.circle_key_id = *circle_key_id;
    auto pinned = optional_byte_string(d);
    if (!pinned) return std::unexpected(pinned.error());
    t.pinned_public_key = *pinned;
    return t;
  });
}

}  // namespace orsena::ffi::wire

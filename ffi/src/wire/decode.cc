#include "wire/decode.h"

#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

// One value through `read(Decoder&, T*)`, then the end of the buffer.
template <class T, class Read>
std::expected<T, Error> whole(core::bytes::View bytes, Read read) noexcept {
  Decoder d(bytes);
  T value{};
  if (read(d, &value) && d.finish()) return value;
  return std::unexpected(d.error());
}

bool optional_byte_string(Decoder& d, std::optional<core::bytes::View>* out) noexcept {
  return d.optional(out, [&d](core::bytes::View* body) { return d.byte_string(body); });
}

bool contact(Decoder& d, types::Contact* c) noexcept {
  return d.boolean(&c->always_seals) && d.boolean(&c->strict);
}

}  // namespace

template <>
std::expected<core::bytes::View, Error> decode<core::bytes::View>(
    core::bytes::View bytes) noexcept {
  return whole<core::bytes::View>(
      bytes, [](Decoder& d, core::bytes::View* v) { return d.byte_string(v); });
}

template <>
std::expected<types::SealMode, Error> decode<types::SealMode>(core::bytes::View bytes) noexcept {
  return whole<types::SealMode>(bytes, [](Decoder& d, types::SealMode* mode) {
    std::int32_t index = 0;
    if (!d.enum_index(variant_count<types::SealMode>(), Fault::BadSealMode, &index)) return false;
    *mode = variant_at<types::SealMode>(index);
    return true;
  });
}

template <>
std::expected<types::SealCheck, Error> decode<types::SealCheck>(core::bytes::View bytes) noexcept {
  return whole<types::SealCheck>(bytes, [](Decoder& d, types::SealCheck* check) {
    std::int32_t index = 0;
    if (!d.enum_index(variant_count<types::SealCheck>(), Fault::BadSealCheck, &index)) return false;
    *check = variant_at<types::SealCheck>(index);
    return true;
  });
}

template <>
std::expected<std::optional<types::Contact>, Error> decode<std::optional<types::Contact>>(
    core::bytes::View bytes) noexcept {
  return whole<std::optional<types::Contact>>(
      bytes, [](Decoder& d, std::optional<types::Contact>* c) {
        return d.optional(c, [&d](types::Contact* value) { return contact(d, value); });
      });
}

template <>
std::expected<types::Trust, Error> decode<types::Trust>(core::bytes::View bytes) noexcept {
  return whole<types::Trust>(bytes, [](Decoder& d, types::Trust* t) {
    return optional_byte_string(d, &t->circle_key) && d.u32(&t->circle_key_id) &&
           optional_byte_string(d, &t->pinned_public_key);
  });
}

}  // namespace orsena::ffi::wire

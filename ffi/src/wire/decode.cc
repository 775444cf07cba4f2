#include "wire/decode.h"

#include <string>
#include <vector>

#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

// One value through `read(Decoder&, T*)`, then the end of the buffer.
template <class T, class Read>
std::expected<T, Error> whole(core::bytes::View bytes, Read read) {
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

// ---- orsena_ext ----

bool string(Decoder& d, std::string* out) {
  core::bytes::View bytes;
  if (!d.byte_string(&bytes)) return false;
  out->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

// `count` elements through `read(Decoder&, T*)`, appended as they are read.
template <class T, class Read>
bool list(Decoder& d, std::vector<T>* out, Read read) {
  std::int32_t count = 0;
  if (!d.list_count(&count)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!read(d, &out->emplace_back())) return false;
  }
  return true;
}

bool circle_key(Decoder& d, types::CircleKeyArg* c) {
  return d.byte_string(&c->key) && d.u32(&c->key_id);
}

bool contact_key(Decoder& d, types::ContactKeyArg* c) {
  return string(d, &c->name) && optional_byte_string(d, &c->public_key) &&
         optional_byte_string(d, &c->circle_key) &&
         d.optional(&c->key_id, [&d](std::uint32_t* id) { return d.u32(id); }) &&
         d.boolean(&c->always_seals) && d.boolean(&c->strict);
}

}  // namespace

template <>
std::expected<core::bytes::View, Error> decode<core::bytes::View>(
    core::bytes::View bytes) {
  return whole<core::bytes::View>(
      bytes, [](Decoder& d, core::bytes::View* v) { return d.byte_string(v); });
}

template <>
std::expected<types::SealMode, Error> decode<types::SealMode>(core::bytes::View bytes) {
  return whole<types::SealMode>(bytes, [](Decoder& d, types::SealMode* mode) {
    std::int32_t index = 0;
    if (!d.enum_index(variant_count<types::SealMode>(), Fault::BadSealMode, &index)) return false;
    *mode = variant_at<types::SealMode>(index);
    return true;
  });
}

template <>
std::expected<types::SealCheck, Error> decode<types::SealCheck>(core::bytes::View bytes) {
  return whole<types::SealCheck>(bytes, [](Decoder& d, types::SealCheck* check) {
    std::int32_t index = 0;
    if (!d.enum_index(variant_count<types::SealCheck>(), Fault::BadSealCheck, &index)) return false;
    *check = variant_at<types::SealCheck>(index);
    return true;
  });
}

template <>
std::expected<std::optional<types::Contact>, Error> decode<std::optional<types::Contact>>(
    core::bytes::View bytes) {
  return whole<std::optional<types::Contact>>(
      bytes, [](Decoder& d, std::optional<types::Contact>* c) {
        return d.optional(c, [&d](types::Contact* value) { return contact(d, value); });
      });
}

template <>
std::expected<types::Trust, Error> decode<types::Trust>(core::bytes::View bytes) {
  return whole<types::Trust>(bytes, [](Decoder& d, types::Trust* t) {
    return optional_byte_string(d, &t->circle_key) && d.u32(&t->circle_key_id) &&
           optional_byte_string(d, &t->pinned_public_key);
  });
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

template <>
std::expected<types::KeyKind, Error> decode<types::KeyKind>(core::bytes::View bytes) {
  return whole<types::KeyKind>(bytes, [](Decoder& d, types::KeyKind* kind) {
    std::int32_t index = 0;
    if (!d.enum_index(variant_count<types::KeyKind>(), Fault::BadKeyKind, &index)) return false;
    *kind = variant_at<types::KeyKind>(index);
    return true;
  });
}

// Decoding allocates (names, lists): only running out of memory can throw, which the frame
// reports as an internal failure.
template <>
std::expected<types::Keys, Error> decode<types::Keys>(core::bytes::View bytes) {
  return whole<types::Keys>(bytes, [](Decoder& d, types::Keys* k) {
    return list(d, &k->circle_keys, circle_key) &&
           list(d, &k->pinned_public_keys,
                [](Decoder& dd, core::bytes::View* v) { return dd.byte_string(v); }) &&
           list(d, &k->contacts, contact_key) && d.boolean(&k->always_seals) &&
           d.boolean(&k->strict) &&
           d.optional(&k->claimed, [&d](std::string* s) { return string(d, s); });
  });
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

template <>
std::expected<std::vector<types::PieceArg>, Error> decode<std::vector<types::PieceArg>>(
    core::bytes::View bytes) {
  return whole<std::vector<types::PieceArg>>(bytes, [](Decoder& d, std::vector<types::PieceArg>* v) {
    return list(d, v, [](Decoder& dd, types::PieceArg* p) {
      return dd.u64(&p->offset) && dd.byte_string(&p->bytes);
    });
  });
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

template <>
std::expected<types::SealWithArg, Error> decode<types::SealWithArg>(core::bytes::View bytes) {
  return whole<types::SealWithArg>(bytes, [](Decoder& d, types::SealWithArg* s) {
    std::int32_t mode = 0;
    if (!d.enum_index(variant_count<types::SealMode>(), Fault::BadSealMode, &mode)) return false;
    s->mode = variant_at<types::SealMode>(mode);
    return d.byte_string(&s->key) &&
           d.optional(&s->key_id, [&d](std::uint32_t* id) { return d.u32(id); }) &&
           d.optional(&s->created_unix, [&d](std::uint64_t* t) { return d.u64(t); }) &&
           d.u32(&s->counter) &&
           d.optional(&s->chunk_frames, [&d](std::uint32_t* f) { return d.u32(f); }) &&
           d.boolean(&s->replace);
  });
}

}  // namespace orsena::ffi::wire

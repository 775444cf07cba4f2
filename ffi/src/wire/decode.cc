/*
 * Turns an argument buffer from the caller into a typed value. Each public decode() hands a small
 * reader to whole(), which runs it on a fresh Decoder and accepts the value only if the buffer is
 * then used up. Readers are chains of && over the decoder's primitives, so fields are consumed
 * left to right, and the first failure stops the chain and leaves its error in the decoder. Byte
 * strings stay views into the argument, while strings and lists are copied into storage of their
 * own.
 */
#include "wire/decode.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

// One value through `read(Decoder&, T*)`, then the end of the buffer.
template <class T, class Read>
std::expected<T, Error> whole(core::bytes::View bytes, Read read) {
  // The decoder keeps the error of whichever step failed, whether a field or the check for
  // leftover bytes, so one return serves both. A partly filled `value` is dropped and never
  // reaches the caller.
  Decoder d(bytes);
  T value{};
  if (read(d, &value) && d.finish()) return value;
  return std::unexpected(d.error());
}

// The callback given to optional() receives only the output pointer, so it captures the decoder by
// reference and reads on from the same position.
bool optional_byte_string(Decoder& d, std::optional<core::bytes::View>* out) noexcept {
  return d.optional(out, [&d](core::bytes::View* body) { return d.byte_string(body); });
}

// The two flags have the same type, so swapping them here would still decode without an error,
// only with their meanings exchanged.
bool contact(Decoder& d, types::Contact* c) noexcept {
  return d.boolean(&c->always_seals) && d.boolean(&c->strict);
}

// ---- orsena_ext ----

bool string(Decoder& d, std::string* out) {
  core::bytes::View bytes;
  if (!d.byte_string(&bytes)) return false;
  // Copies by length, so zero bytes inside the text are kept, and the string no longer depends on
  // the argument buffer. The bytes are not checked for any encoding.
  out->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

// `count` elements through `read(Decoder&, T*)`, appended as they are read.
template <class T, class Read>
bool list(Decoder& d, std::vector<T>* out, Read read) {
  std::int32_t count = 0;
  if (!d.list_count(&count)) return false;
  // Grows one element at a time instead of reserving `count` up front: a large count over a short
  // buffer then fails at the first missing element, before memory for the rest is asked for. The
  // pointer from emplace_back is used only for that one read, because the next growth may move the
  // elements.
  for (std::int32_t i = 0; i < count; ++i) {
    if (!read(d, &out->emplace_back())) return false;
  }
  return true;
}

bool circle_key(Decoder& d, types::CircleKeyArg* c) {
  return d.byte_string(&c->key) && d.u32(&c->key_id);
}

// Which of the two keys is present is not judged here: both, one or neither decode alike, and the
// choice is left to whoever uses the record.
bool contact_key(Decoder& d, types::ContactKeyArg* c) {
  return string(d, &c->name) && optional_byte_string(d, &c->public_key) &&
         optional_byte_string(d, &c->circle_key) &&
         d.optional(&c->key_id, [&d](std::uint32_t* id) { return d.u32(id); }) &&
         d.boolean(&c->always_seals) && d.boolean(&c->strict);
}

}  // namespace

// The result is a view into `bytes`, so the argument buffer has to outlive it.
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
    // The variant count bounds the index, which must be accepted before variant_at turns it into
    // an enumerator. The fault passed in tells the caller which enumeration was out of range.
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
  // An absent contact decodes successfully to an empty inner optional. A malformed buffer gives an
  // error in the outer expected instead, so callers have to test the two separately.
  return whole<std::optional<types::Contact>>(
      bytes, [](Decoder& d, std::optional<types::Contact>* c) {
        return d.optional(c, [&d](types::Contact* value) { return contact(d, value); });
      });
}

template <>
std::expected<types::Trust, Error> decode<types::Trust>(core::bytes::View bytes) {
  return whole<types::Trust>(bytes, [](Decoder& d, types::Trust* t) {
    // The key id sits between the two optional keys and is read even when no circle key was sent.
    // Skipping it in that case would make the pinned key start at the wrong byte.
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
    // Names and the claimed speaker are copied, but circle, pinned and contact keys remain views
    // into `bytes`, so the whole record is usable only as long as the argument buffer.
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
    // list() passes the decoder to its element reader, so this lambda captures nothing, unlike
    // those given to optional(). Offsets are taken as sent, with no check here for order or
    // overlap between pieces.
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
    // The decoder delivers a plain index, so the mode goes through a local before it is converted.
    // It comes first on the wire and has to be read before the key.
    std::int32_t mode = 0;
    if (!d.enum_index(variant_count<types::SealMode>(), Fault::BadSealMode, &mode)) return false;
    s->mode = variant_at<types::SealMode>(mode);
    // Fields left out stay nullopt rather than becoming 0, so an operation can tell "not given"
    // from a zero that was sent. The key's length is not checked here.
    return d.byte_string(&s->key) &&
           d.optional(&s->key_id, [&d](std::uint32_t* id) { return d.u32(id); }) &&
           d.optional(&s->created_unix, [&d](std::uint64_t* t) { return d.u64(t); }) &&
           d.u32(&s->counter) &&
           d.optional(&s->chunk_frames, [&d](std::uint32_t* f) { return d.u32(f); }) &&
           d.boolean(&s->replace);
  });
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {
namespace {

// A Verification as read, its report's reason and mode still the names they travel as.
struct VerificationArg {
  // Only the names are kept apart; all other fields are decoded straight into `v`, whose reason
  // and mode are filled in once the names have been looked up.
  types::Verification v;
  std::string reason;
  std::optional<std::string> mode;
};

// High byte first: the bytes 0x01 0x02 give 1 * 256 + 2 = 258. `out` is written only when both
// bytes were read.
bool u16(Decoder& d, std::uint16_t* out) noexcept {
  std::uint8_t hi = 0, lo = 0;
  if (!d.u8(&hi) || !d.u8(&lo)) return false;
  *out = static_cast<std::uint16_t>((hi << 8) | lo);
  return true;
}

// Reads the report part of a Verification in wire order. The reason and mode go into the names
// beside it, so true means that the bytes were readable, not that the names are known.
bool report(Decoder& d, VerificationArg* a) {
  core::file::Report& r = a->v.report;
  const auto u32 = [&d](std::uint32_t* v) { return d.u32(v); };
  std::int32_t check = 0;
  if (!d.enum_index(variant_count<types::SealCheck>(), Fault::BadSealCheck, &check)) return false;
  r.check = variant_at<types::SealCheck>(check);
  if (!(string(d, &a->reason) &&
        d.optional(&a->mode, [&d](std::string* s) { return string(d, s); }) &&
        d.optional(&r.key_id, u32) &&
        d.optional(&r.created_unix, [&d](std::uint64_t* v) { return d.u64(v); }) &&
        d.optional(&r.counter, u32) && d.u32(&r.sample_rate) && u16(d, &r.channels) &&
        d.u64(&r.n_frames) && d.optional(&r.chunk_frames, u32) && d.optional(&r.n_chunks, u32) &&
        d.boolean(&r.authenticated) && d.boolean(&r.authenticator_valid) &&
        d.boolean(&r.content_matches) &&
        list(d, &r.modified_chunks, [](Decoder& dd, std::uint32_t* v) { return dd.u32(v); }))) {
    return false;
  }
  // Read as a view first, because the report stores a fixed-size key and the length has to be
  // compared before copying.
  std::optional<core::bytes::View> key;
  if (!optional_byte_string(d, &key)) return false;
  if (key) {
    // A key of another length is no key a report carries: its name check below refuses it.
    if (key->size() != core::crypto::PublicKey{}.size()) {
      a->reason.clear();
      // Returning true lets decoding carry on through the verdict and the fields after it, so a
      // malformed field there is the error that gets reported.
      return true;
    }
    // The sizes are equal at this point, so the copy fills the key exactly and can't run past its
    // end.
    r.embedded_public_key.emplace();
    std::copy(key->begin(), key->end(), r.embedded_public_key->begin());
  }
  return true;
}

// Chunk numbers are 32-bit and frame positions 64-bit, so the widths must match the encoder's
// exactly. The two times are optional separately from each other.
bool modified_range(Decoder& d, types::ModifiedRange* m) {
  const auto u64 = [&d](std::uint64_t* v) { return d.u64(v); };
  return d.u32(&m->frames.first_chunk) && d.u32(&m->frames.last_chunk) &&
         d.u64(&m->frames.start_frame) && d.u64(&m->frames.end_frame) &&
         d.optional(&m->start_ms, u64) && d.optional(&m->end_ms, u64);
}

// The stretch is one optional holding six fields: when it is absent, none of the six are on the
// wire. The three times carry presence marks of their own, and the list follows even when it is
// empty.
bool excerpt(Decoder& d, types::ExcerptPlace* e) {
  const auto u64 = [&d](std::uint64_t* v) { return d.u64(v); };
  return d.optional(&e->stretch,
                    [&d](core::file::Stretch* s) {
                      return d.u32(&s->first_chunk) && d.u32(&s->n_chunks) &&
                             d.u32(&s->of_chunks) && d.u64(&s->from_frame) &&
                             d.u64(&s->to_frame) && d.u64(&s->of_frames);
                    }) &&
         d.optional(&e->start_ms, u64) && d.optional(&e->end_ms, u64) &&
         d.optional(&e->of_ms, u64) && list(d, &e->modified_ranges, modified_range);
}

// Exact, case-sensitive comparison, first match wins. An unknown name gives nullopt, which the
// caller must treat as a refusal. N is deduced from the table, so added rows are searched without
// a change here.
template <class Code, std::size_t N>
std::optional<Code> named(const core::text::Row<Code> (&rows)[N], std::string_view name) {
  for (const core::text::Row<Code>& row : rows) {
    if (row.text == name) return row.code;
  }
  return std::nullopt;
}

}  // namespace

template <>
std::expected<std::string, Error> decode<std::string>(core::bytes::View bytes) {
  return whole<std::string>(bytes, [](Decoder& d, std::string* s) { return string(d, s); });
}

template <>
std::expected<types::Verification, Error> decode<types::Verification>(core::bytes::View bytes) {
  // Runs in two stages: the whole buffer is decoded with the names still as text, then the names
  // are looked up. A malformed buffer is therefore reported with the decoder's error, and
  // BadReportName arises only for one that was otherwise readable.
  auto read = whole<VerificationArg>(bytes, [](Decoder& d, VerificationArg* a) {
    if (!report(d, a)) return false;
    std::int32_t verdict = 0;
    if (!d.enum_index(variant_count<types::Verdict>(), Fault::BadVerdict, &verdict)) return false;
    a->v.verdict = variant_at<types::Verdict>(verdict);
    const auto text = [&d](std::string* s) { return string(d, s); };
    return d.optional(&a->v.contact, text) && list(d, &a->v.sealed_by, string) &&
           d.optional(&a->v.refuted_claim, text) &&
           list(d, &a->v.modified_ranges, modified_range) &&
           d.optional(&a->v.excerpt, [&d](types::ExcerptPlace* e) { return excerpt(d, e); });
  });
  if (!read) return std::unexpected(read.error());
  const auto reason = named(core::file::kReasonNames, read->reason);
  std::optional<core::file::SealMode> mode;
  if (read->mode) mode = named(core::file::kModeNames, *read->mode);
  // A missing mode is valid and stays nullopt, but a mode that was sent and isn't in the table is
  // refused. Testing `mode` alone would confuse the two.
  if (!reason || (read->mode && !mode)) return std::unexpected(Error::of(Fault::BadReportName));
  read->v.report.reason = *reason;
  read->v.report.mode = mode;
  // Moves out just the Verification, after its reason and mode are in place; the text names are
  // discarded with `read`.
  return std::move(read->v);
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

template <>
std::expected<types::ContactLineArg, Error> decode<types::ContactLineArg>(core::bytes::View bytes) {
  return whole<types::ContactLineArg>(bytes, [](Decoder& d, types::ContactLineArg* c) {
    std::int32_t kind = 0;
    // The name precedes the kind on the wire, so both are read in this one condition, and the kind
    // is converted only after its index has been accepted.
    if (!string(d, &c->name) ||
        !d.enum_index(variant_count<types::KeyKind>(), Fault::BadKeyKind, &kind)) {
      return false;
    }
    c->kind = variant_at<types::KeyKind>(kind);
    // Any combination of key fields decodes, whatever the kind says. The public key is a view into
    // the argument, while the key file name is an owned copy.
    return optional_byte_string(d, &c->public_key) &&
           d.optional(&c->key_file, [&d](std::string* s) { return string(d, s); }) &&
           d.optional(&c->key_id, [&d](std::uint32_t* id) { return d.u32(id); }) &&
           d.boolean(&c->always_seals) && d.boolean(&c->strict);
  });
}

}  // namespace orsena::ffi::wire

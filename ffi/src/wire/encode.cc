/*
 * Turns results and errors into a flat run of big-endian numbers, one-byte flags and option tags,
 * and counted strings and lists. A caller asks encoded_size() first; it refuses the counts it
 * finds above kMaxCount, then measures by running the matching write(), which later fills the real
 * buffer. write() cannot report a failure, so it relies on that earlier check. Fields carry no
 * names on the wire: the order of statements in each write() is the format, and moving one changes
 * what a reader gets.
 */
#include "wire/encode.h"

#include <optional>
#include <string>

#include "policy/words.h"
#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

void write_bool(core::bytes::Writer& out, bool v) noexcept {
  out.u8(v ? 1 : 0);
}

// The count is in bytes, not characters, and no terminator follows: "ab" becomes 00 00 00 02 61
// 62, and an empty string is four zero bytes.
void write_string(core::bytes::Writer& out, std::string_view s) noexcept {
  write_count(out, s.size());
  out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// An absent value is the single byte 0; a present one is 1 and then whatever write_value writes,
// so an optional u32 takes 1 or 5 bytes. write_value must not add a tag of its own.
template <class T, class Write>
void write_optional(core::bytes::Writer& out, const std::optional<T>& v,
                    Write write_value) noexcept {
  out.u8(v ? 1 : 0);
  if (v) write_value(*v);
}

// The size of a layout is what writing it takes: each layout below is written once, and a
// counting writer measures it. Only for a value whose counts all fit.
template <class T>
std::size_t measured(const T& value) noexcept {
  core::bytes::Writer counter = core::bytes::Writer::counting();
  write(counter, value);
  return counter.written();
}

}  // namespace

// The comparison is made on the full size_t before narrowing, so the cast cannot change the value:
// 0x7FFFFFFF passes and 0x80000000 is refused.
std::expected<std::int32_t, Error> count(std::size_t elements) noexcept {
  if (elements > kMaxCount) return std::unexpected(Error::too_long(elements));
  return static_cast<std::int32_t>(elements);
}

// Narrows without checking: 2^32 + 1 elements would go out as a count of 1. For a count that
// passed, the top bit is clear, so these four bytes are the same as those of the signed number
// Decoder reads.
void write_count(core::bytes::Writer& out, std::size_t elements) noexcept {
  out.u32be(static_cast<std::uint32_t>(elements));
}

// Sizing refuses the counts that do not fit. A Report's strings are names of a few bytes and
// its key 32 bytes, so only its list of modified chunks can be too long.

std::expected<std::size_t, Error> encoded_size(core::bytes::View byte_string) noexcept {
  // Only the refusal matters here; write_count() derives the number again. A view of three bytes
  // measures 4 + 3 = 7.
  if (auto c = count(byte_string.size()); !c) return std::unexpected(c.error());
  return measured(byte_string);
}

std::expected<std::size_t, Error> encoded_size(types::Verdict verdict) noexcept {
  return measured(verdict);
}

std::expected<std::size_t, Error> encoded_size(const types::Report& r) noexcept {
  if (auto c = count(r.modified_chunks.size()); !c) return std::unexpected(c.error());
  return measured(r);
}

std::expected<std::size_t, Error> encoded_size(const types::OrsenaError& e) noexcept {
  if (auto c = count(e.reason.size()); !c) return std::unexpected(c.error());
  return measured(e);
}

void write(core::bytes::Writer& out, core::bytes::View byte_string) noexcept {
  write_count(out, byte_string.size());
  out.bytes(byte_string);
}

void write(core::bytes::Writer& out, types::Verdict verdict) noexcept {
  out.u32be(variant_index(verdict));
}

void write(core::bytes::Writer& out, const types::Report& r) noexcept {
  auto u32 = [&](std::uint32_t v) { out.u32be(v); };
  out.u32be(variant_index(r.check));
  // Unlike check, which goes out as a number, the reason and the mode go out as their names, so
  // renaming one changes the wire form.
  write_string(out, core::file::reason_name(r.reason));
  write_optional(out, r.mode,
                 [&](core::file::SealMode m) { write_string(out, core::file::mode_name(m)); });
  write_optional(out, r.key_id, u32);
  write_optional(out, r.created_unix, [&](std::uint64_t v) { out.u64be(v); });
  write_optional(out, r.counter, u32);
  out.u32be(r.sample_rate);
  out.u16be(r.channels);
  out.u64be(r.n_frames);
  write_optional(out, r.chunk_frames, u32);
  write_optional(out, r.n_chunks, u32);
  write_bool(out, r.authenticated);
  write_bool(out, r.authenticator_valid);
  write_bool(out, r.content_matches);
  write_count(out, r.modified_chunks.size());
  for (std::uint32_t index : r.modified_chunks) out.u32be(index);
  // The key is written as a byte string with its own count although its size is fixed: 1 + 4 + 32
  // = 37 bytes when present, 1 when absent.
  write_optional(out, r.embedded_public_key,
                 [&](const core::crypto::PublicKey& key) { write(out, core::bytes::View(key)); });
}

void write(core::bytes::Writer& out, const types::OrsenaError& e) noexcept {
  out.u32be(variant_index(e.kind));
  write_string(out, e.reason);
}

}  // namespace orsena::ffi::wire

// ---- orsena_ext ----

namespace orsena::ffi::wire {
namespace {

// Whether every count in `v` fits: its strings, its lists, the report's modified chunks.
bool counts_fit(const types::Verification& v) noexcept {
  // A string or list added to the Verification layout needs its test here too, or write_count()
  // would cut an over-long count unnoticed. Optional parts are tested only when present, since an
  // absent one writes no count.
  const auto fits = [](std::size_t n) { return n <= kMaxCount; };
  bool ok = fits(v.report.modified_chunks.size()) && fits(v.sealed_by.size()) &&
            fits(v.modified_ranges.size());
  if (v.excerpt) ok = ok && fits(v.excerpt->modified_ranges.size());
  for (const std::string& s : v.sealed_by) ok = ok && fits(s.size());
  if (v.contact) ok = ok && fits(v.contact->size());
  if (v.refuted_claim) ok = ok && fits(v.refuted_claim->size());
  return ok;
}

}  // namespace

std::expected<std::size_t, Error> encoded_size(const types::KeyFile& k) noexcept {
  return measured(k);
}

std::expected<std::size_t, Error> encoded_size(const types::Text& t) noexcept {
  if (auto c = count(t.text.size()); !c) return std::unexpected(c.error());
  return measured(t);
}

std::expected<std::size_t, Error> encoded_size(const types::Verification& v) noexcept {
  // counts_fit() does not tell which count failed, so the error carries the smallest refused one,
  // 2147483648, and not the actual length.
  if (!counts_fit(v)) return std::unexpected(Error::too_long(kMaxCount + 1));
  return measured(v);
}

std::expected<std::size_t, Error> encoded_size(types::ReasonWordsRows rows) noexcept {
  return measured(rows);  // a fixed table of short texts
}

std::expected<std::size_t, Error> encoded_size(const types::VerifyStep& s) noexcept {
  // Without a verification no count is written, so there is nothing to refuse: the step takes 4 +
  // 7 * 8 + 1 = 61 bytes.
  if (s.verification && !counts_fit(*s.verification)) {
    return std::unexpected(Error::too_long(kMaxCount + 1));
  }
  return measured(s);
}

void write(core::bytes::Writer& out, const types::VerifyStep& s) noexcept {
  out.u32be(variant_index(s.status));
  for (const std::uint64_t v : {s.need_offset, s.need_len, s.audio_offset, s.audio_len,
                                s.chunk_size, s.audio_chunks, s.first_index}) {
    out.u64be(v);
  }
  write_optional(out, s.verification, [&](const types::Verification& v) { write(out, v); });
}

// The rows come from the kReasonWords table; the unnamed parameter only selects this overload.
void write(core::bytes::Writer& out, types::ReasonWordsRows) noexcept {
  write_count(out, std::size(core::policy::kReasonWords));
  for (const core::policy::ReasonWords& row : core::policy::kReasonWords) {
    write_string(out, core::file::reason_name(row.reason));
    write_optional(out, row.mode,
                   [&](core::file::SealMode m) { write_string(out, core::file::mode_name(m)); });
    // Tag and value stay separate bytes, which keeps three states apart: absent is 0, false is 1
    // 0, true is 1 1.
    write_optional(out, row.pinned, [&](bool b) { write_bool(out, b); });
    write_string(out, row.text);
  }
}

void write(core::bytes::Writer& out, const types::KeyFile& k) noexcept {
  out.u32be(variant_index(k.kind));
  write_bool(out, k.typed);
  write(out, core::bytes::View(k.key.bytes()));
  out.u32be(k.key_id);
}

void write(core::bytes::Writer& out, const types::Text& t) noexcept {
  write_string(out, t.text);
}

void write(core::bytes::Writer& out, const types::Verification& v) noexcept {
  const auto string = [&](const std::string& s) { write_string(out, s); };
  // The report is embedded with no tag or length in front, so a change to its layout also shifts
  // every field after it here and inside a VerifyStep.
  write(out, v.report);
  out.u32be(variant_index(v.verdict));
  write_optional(out, v.contact, string);
  write_count(out, v.sealed_by.size());
  for (const std::string& name : v.sealed_by) write_string(out, name);
  write_optional(out, v.refuted_claim, string);
  const auto u64 = [&](std::uint64_t n) { out.u64be(n); };
  // Shared by the verification's own list and the excerpt's, so both keep one layout. A range
  // takes 26 bytes without its two times and 42 with both.
  const auto ranges = [&](const std::vector<types::ModifiedRange>& list) {
    write_count(out, list.size());
    for (const types::ModifiedRange& m : list) {
      out.u32be(m.frames.first_chunk);
      out.u32be(m.frames.last_chunk);
      out.u64be(m.frames.start_frame);
      out.u64be(m.frames.end_frame);
      write_optional(out, m.start_ms, u64);
      write_optional(out, m.end_ms, u64);
    }
  };
  ranges(v.modified_ranges);
  // Each nested optional has its own tag, so a present excerpt may still lack its stretch and
  // times. The shortest one takes 9 bytes: its tag, four absent tags and the count of an empty
  // list.
  write_optional(out, v.excerpt, [&](const types::ExcerptPlace& e) {
    write_optional(out, e.stretch, [&](const core::file::Stretch& s) {
      out.u32be(s.first_chunk);
      out.u32be(s.n_chunks);
      out.u32be(s.of_chunks);
      out.u64be(s.from_frame);
      out.u64be(s.to_frame);
      out.u64be(s.of_frames);
    });
    write_optional(out, e.start_ms, u64);
    write_optional(out, e.end_ms, u64);
    write_optional(out, e.of_ms, u64);
    ranges(e.modified_ranges);
  });
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

std::expected<std::size_t, Error> encoded_size(const types::SealStep& s) noexcept {
  bool fits = s.pieces.size() <= kMaxCount;
  // Only bytes is tested, because it goes out behind a 32-bit count; len is written as a u64 of
  // its own. Carrying fits through each && keeps an earlier refusal from being cleared by a later
  // short piece.
  for (const core::file::SealedPiece& p : s.pieces) fits = fits && p.bytes.size() <= kMaxCount;
  if (s.existing) fits = fits && s.existing->text.size() <= kMaxCount;
  if (!fits) return std::unexpected(Error::too_long(kMaxCount + 1));
  return measured(s);
}

void write(core::bytes::Writer& out, const types::SealStep& s) noexcept {
  out.u32be(variant_index(s.status));
  // Six values, where a VerifyStep has seven: first_index is not part of this layout, so the tag
  // of existing comes straight after audio_chunks.
  for (const std::uint64_t v : {s.need_offset, s.need_len, s.audio_offset, s.audio_len,
                                s.chunk_size, s.audio_chunks}) {
    out.u64be(v);
  }
  write_optional(out, s.existing, [&](const types::ExistingSeal& e) {
    write_optional(out, e.mode,
                   [&](core::file::SealMode m) { write_string(out, core::file::mode_name(m)); });
    write_optional(out, e.key_id, [&](std::uint32_t id) { out.u32be(id); });
    write_string(out, e.text);
  });
  out.u32be(s.key_id);
  out.u32be(s.chunk_frames);
  out.u64be(s.sealed_size);
  write_count(out, s.pieces.size());
  // A piece with no from and empty bytes still takes 8 + 8 + 1 + 4 = 21 bytes, as the zero count
  // is written.
  for (const core::file::SealedPiece& p : s.pieces) {
    out.u64be(p.at);
    out.u64be(p.len);
    write_optional(out, p.from, [&](std::uint64_t from) { out.u64be(from); });
    write(out, core::bytes::View(p.bytes));
  }
}

}  // namespace orsena::ffi::wire

namespace orsena::ffi::wire {

// A contacts file is at most a MiB, but the text handed over need not be one.
std::expected<std::size_t, Error> encoded_size(const types::ContactLines& c) noexcept {
  bool fits = c.contacts.size() <= kMaxCount;
  for (const core::keys::ContactEntry& e : c.contacts) {
    // key_file is tested for every entry, although write() leaves it out for a SpeakerPublicKey;
    // an over-long one is refused there as well.
    fits = fits && e.name.size() <= kMaxCount && e.key_file.size() <= kMaxCount;
  }
  if (!fits) return std::unexpected(Error::too_long(kMaxCount + 1));
  return measured(c);
}

void write(core::bytes::Writer& out, const types::ContactLines& c) noexcept {
  write_count(out, c.contacts.size());
  for (const core::keys::ContactEntry& e : c.contacts) {
    // This one flag sets both option tags, so an entry carries exactly one of the two: a speaker
    // writes 1, its public_key, 0; another kind writes 0, 1, its key_file.
    const bool speaker = e.kind == types::KeyKind::SpeakerPublicKey;
    write_string(out, e.name);
    out.u32be(variant_index(e.kind));
    out.u8(speaker ? 1 : 0);
    if (speaker) write(out, core::bytes::View(e.public_key));
    out.u8(speaker ? 0 : 1);
    if (!speaker) write_string(out, e.key_file);
    write_optional(out, e.key_id, [&](std::uint32_t id) { out.u32be(id); });
    write_bool(out, e.always_seals);
    write_bool(out, e.strict);
  }
}

}  // namespace orsena::ffi::wire

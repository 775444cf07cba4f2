#include "wire/encode.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "wire/variant_index.h"

namespace orsena::ffi::wire {
namespace {

constexpr std::size_t kCount = 4;

std::expected<void, Error> all_countable(std::initializer_list<std::size_t> lengths) noexcept {
  for (std::size_t n : lengths) {
    if (auto c = count(n); !c) return std::unexpected(c.error());
  }
  return {};
}

template <class T>
std::size_t optional_size(const std::optional<T>& v, std::size_t present) noexcept {
  return 1 + (v ? present : 0);
}

void write_bool(core::bytes::Writer& out, bool v) noexcept {
  out.u8(v ? 1 : 0);
}

void write_string(core::bytes::Writer& out, std::string_view s) noexcept {
  write_count(out, s.size());
  out.bytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

template <class T, class Write>
void write_optional(core::bytes::Writer& out, const std::optional<T>& v,
                    Write write_value) noexcept {
  out.u8(v ? 1 : 0);
  if (v) write_value(*v);
}

}  // namespace

std::expected<std::int32_t, Error> count(std::size_t elements) noexcept {
  if (elements > kMaxCount) return std::unexpected(Error::too_long(elements));
  return static_cast<std::int32_t>(elements);
}

void write_count(core::bytes::Writer& out, std::size_t elements) noexcept {
  out.u32be(static_cast<std::uint32_t>(elements));
}

std::expected<std::size_t, Error> encoded_size(ByteView byte_string) noexcept {
  if (auto c = count(byte_string.size()); !c) return std::unexpected(c.error());
  return kCount + byte_string.size();
}

std::expected<std::size_t, Error> encoded_size(types::Verdict) noexcept {
  return 4;
}

std::expected<std::size_t, Error> encoded_size(const types::Report& r) noexcept {
  const std::size_t reason_len = core::file::reason_name(r.reason).size();
  const std::size_t mode_len = r.mode ? core::file::mode_name(*r.mode).size() : 0;
  const std::size_t key_len = r.embedded_public_key ? r.embedded_public_key->size() : 0;
  if (auto ok = all_countable({r.modified_chunks.size()}); !ok) return std::unexpected(ok.error());
  return 4                                           // check
         + kCount + reason_len                       // reason
         + optional_size(r.mode, kCount + mode_len)  // mode
         + optional_size(r.key_id, 4)                // key_id
         + optional_size(r.created_unix, 8)          // created_unix
         + optional_size(r.counter, 4)               // counter
         + 4 + 2 + 8                                 // sample_rate, channels, n_frames
         + optional_size(r.chunk_frames, 4)          // chunk_frames
         + optional_size(r.n_chunks, 4)              // n_chunks
         + 3                                         // the three booleans
         + kCount + 4 * r.modified_chunks.size()     // modified_chunks
         + optional_size(r.embedded_public_key, kCount + key_len);
}

std::expected<std::size_t, Error> encoded_size(const types::OrsenaError& e) noexcept {
  if (auto c = count(e.reason.size()); !c) return std::unexpected(c.error());
  return 4 + kCount + e.reason.size();
}

void write(core::bytes::Writer& out, ByteView byte_string) noexcept {
  write_count(out, byte_string.size());
  out.bytes(byte_string);
}

void write(core::bytes::Writer& out, types::Verdict verdict) noexcept {
  out.u32be(variant_index(verdict));
}

void write(core::bytes::Writer& out, const types::Report& r) noexcept {
  auto u32 = [&](std::uint32_t v) { out.u32be(v); };
  out.u32be(variant_index(r.check));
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
  write_optional(out, r.embedded_public_key,
                 [&](const core::crypto::PublicKey& key) { write(out, ByteView(key)); });
}

void write(core::bytes::Writer& out, const types::OrsenaError& e) noexcept {
  out.u32be(variant_index(e.kind));
  write_string(out, e.reason);
}

}  // namespace orsena::ffi::wire

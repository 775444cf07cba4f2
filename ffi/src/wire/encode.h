#pragma once
// Encoding results and errors into their wire form. Sizing comes first and is exact, so a
// result buffer is allocated once at its final size and then written; sizing is also where an
// over-long string, byte string or list is refused. Each layout is written once, in write():
// sizing runs it through a counting writer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "bytes/view.h"
#include "bytes/writer.h"
#include "types/enums.h"
#include "types/error.h"
#include "types/ext.h"
#include "types/records.h"
#include "wire/error.h"

namespace orsena::ffi::wire {

// The largest element count the wire form can carry.
inline constexpr std::size_t kMaxCount = 0x7FFF'FFFF;

// The signed 32-bit count of a string, byte string or list of `elements` elements.
[[nodiscard]] std::expected<std::int32_t, Error> count(std::size_t elements) noexcept;

// Exact wire size of a result, or the count that does not fit.
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(
    core::bytes::View byte_string) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(types::Verdict verdict) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::Report& report) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(
    const types::OrsenaError& error) noexcept;

// orsena_ext's results.
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::KeyFile& key_file) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::Text& text) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::Verification& v) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(types::ReasonWordsRows rows) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::VerifyStep& s) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::SealStep& s) noexcept;
[[nodiscard]] std::expected<std::size_t, Error> encoded_size(const types::ContactLines& c) noexcept;

// Writes the wire form. Only for a value whose encoded_size() succeeded, into room for that
// many bytes.
void write(core::bytes::Writer& out, core::bytes::View byte_string) noexcept;
void write(core::bytes::Writer& out, types::Verdict verdict) noexcept;
void write(core::bytes::Writer& out, const types::Report& report) noexcept;
void write(core::bytes::Writer& out, const types::OrsenaError& error) noexcept;
void write(core::bytes::Writer& out, const types::KeyFile& key_file) noexcept;
void write(core::bytes::Writer& out, const types::Text& text) noexcept;
void write(core::bytes::Writer& out, const types::Verification& v) noexcept;
void write(core::bytes::Writer& out, types::ReasonWordsRows rows) noexcept;
void write(core::bytes::Writer& out, const types::VerifyStep& s) noexcept;
void write(core::bytes::Writer& out, const types::SealStep& s) noexcept;
void write(core::bytes::Writer& out, const types::ContactLines& c) noexcept;

// The count in front of a byte string of `elements` bytes, for results whose body is written
// in place after it. `elements` must have passed count().
void write_count(core::bytes::Writer& out, std::size_t elements) noexcept;

}  // namespace orsena::ffi::wire

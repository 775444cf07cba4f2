#pragma once
// Decoding a whole argument buffer into the value of its declared type: the value, read depth
// first in field order, then nothing left over. Byte strings (and the keys inside Trust) come
// back as views into `bytes`, which must outlive the value.

#include <expected>
#include <optional>
#include <string>

#include "types/enums.h"
#include "types/ext.h"
#include "types/records.h"
#include "wire/decoder.h"
#include "wire/error.h"

namespace orsena::ffi::wire {

// Not noexcept: orsena_ext's records hold lists and names, and allocating them can fail for want
// of memory, which the frame reports as an internal failure.
// Defined for the argument types of the interface: core::bytes::View (a byte string),
// types::SealMode, types::SealCheck, std::optional<types::Contact> and types::Trust.
template <class T>
[[nodiscard]] std::expected<T, Error> decode(core::bytes::View bytes);

template <>
std::expected<core::bytes::View, Error> decode<core::bytes::View>(core::bytes::View bytes);
template <>
std::expected<types::SealMode, Error> decode<types::SealMode>(core::bytes::View bytes);
template <>
std::expected<types::SealCheck, Error> decode<types::SealCheck>(core::bytes::View bytes);
template <>
std::expected<std::optional<types::Contact>, Error> decode<std::optional<types::Contact>>(
    core::bytes::View bytes);
template <>
std::expected<types::Trust, Error> decode<types::Trust>(core::bytes::View bytes);

// orsena_ext's argument types.
template <>
std::expected<types::KeyKind, Error> decode<types::KeyKind>(core::bytes::View bytes);
template <>
std::expected<types::Keys, Error> decode<types::Keys>(core::bytes::View bytes);
template <>
std::expected<std::vector<types::PieceArg>, Error> decode<std::vector<types::PieceArg>>(
    core::bytes::View bytes);

template <>
std::expected<types::SealWithArg, Error> decode<types::SealWithArg>(core::bytes::View bytes);

// A string argument: its bytes as they are (a text for people, shown as given).
template <>
std::expected<std::string, Error> decode<std::string>(core::bytes::View bytes);

// A contact for contact_line.
template <>
std::expected<types::ContactLineArg, Error> decode<types::ContactLineArg>(core::bytes::View bytes);

// A Verification as verify_with gives it, handed back for its JSON line.
template <>
std::expected<types::Verification, Error> decode<types::Verification>(core::bytes::View bytes);

}  // namespace orsena::ffi::wire

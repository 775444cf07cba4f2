#pragma once
// Why a value could not be decoded from, or encoded into, its wire form. message() gives the
// text the caller sees behind the argument prefix (or as an internal failure, for encoding).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/rows.h"

namespace orsena::ffi::wire {

enum class Fault : std::uint8_t {
  NotEnoughBytes,  // fewer bytes remain than the next primitive needs
  JunkData,        // bytes remain after a complete value
  BadBoolean,      // a boolean byte other than 0 or 1
  BadOptionTag,    // an option tag other than 0 or 1
  BadSealMode,     // a SealMode index outside 1..2
  BadSealCheck,    // a SealCheck index outside 1..4
  BadKeyKind,      // a KeyKind index outside 1..3 (orsena_ext)
  BadVerdict,      // a Verdict index outside 1..4 (orsena_ext)
  BadReportName,   // a Report's reason or mode that is none of the names it is given with
  NegativeCount,   // a byte-string count with the top bit set
  CountTooLarge,   // encoding: more elements than a signed 32-bit count holds
};

struct Error {
  Fault fault = Fault::NotEnoughBytes;
  std::uint64_t size = 0;  // bytes remaining (NotEnoughBytes, JunkData) or elements (CountTooLarge)
  std::uint64_t needed = 0;  // bytes the next primitive needs (NotEnoughBytes)
  std::int32_t index = 0;    // the index read (BadSealMode, BadSealCheck)

  [[nodiscard]] static constexpr Error not_enough(std::size_t remaining, std::size_t n) noexcept {
    return {Fault::NotEnoughBytes, remaining, n, 0};
  }
  [[nodiscard]] static constexpr Error junk(std::size_t remaining) noexcept {
    return {Fault::JunkData, remaining, 0, 0};
  }
  [[nodiscard]] static constexpr Error bad_index(Fault f, std::int32_t index) noexcept {
    return {f, 0, 0, index};
  }
  [[nodiscard]] static constexpr Error of(Fault f) noexcept { return {f, 0, 0, 0}; }
  [[nodiscard]] static constexpr Error too_long(std::size_t elements) noexcept {
    return {Fault::CountTooLarge, elements, 0, 0};
  }

  friend bool operator==(const Error&, const Error&) = default;
};

// The text of each fault, one {code, text} row a fault; message() puts the error's numbers in
// place of {size}, {needed} and {index}.
inline constexpr core::text::Row<Fault> kFaultMessages[] = {
    {Fault::NotEnoughBytes, "not enough bytes remaining in buffer ({size} < {needed})"},
    {Fault::JunkData, "junk data left in buffer after lifting (count: {size})"},
    {Fault::BadBoolean, "unexpected byte for Boolean"},
    {Fault::BadOptionTag, "unexpected tag byte for Option"},
    {Fault::BadSealMode, "Invalid SealMode enum value: {index}"},
    {Fault::BadSealCheck, "Invalid SealCheck enum value: {index}"},
    {Fault::BadKeyKind, "Invalid KeyKind enum value: {index}"},
    {Fault::BadVerdict, "Invalid Verdict enum value: {index}"},
    {Fault::BadReportName, "a Report's reason or mode is not one of the names a report has"},
    {Fault::NegativeCount, "number too small to fit in target type"},
    {Fault::CountTooLarge, "length {size} does not fit in a signed 32-bit count"},
};

[[nodiscard]] std::string message(const Error& e);

}  // namespace orsena::ffi::wire

#pragma once
// The wire form numbers the variants of an enumeration, and of the error, from 1 in declaration
// order. The types themselves count from 0 (or by their own domain, as the manifest's mode byte
// does for SealMode), so this is the one place that adds or removes the 1.

#include <cstdint>
#include <optional>

#include "types/enums.h"
#include "types/error.h"
#include "types/ext.h"

namespace orsena::ffi::wire {

// The last variant of each enumeration that crosses the boundary.
template <class E>
inline constexpr E kLastVariant = E{};
template <>
inline constexpr types::SealMode kLastVariant<types::SealMode> = types::SealMode::Public;
template <>
inline constexpr types::SealCheck kLastVariant<types::SealCheck> = types::SealCheck::Absent;
template <>
inline constexpr types::Verdict kLastVariant<types::Verdict> = types::Verdict::Alert;
template <>
inline constexpr types::StepStatus kLastVariant<types::StepStatus> = types::StepStatus::Done;
template <>
inline constexpr types::SealStatus kLastVariant<types::SealStatus> = types::SealStatus::Done;
template <>
inline constexpr types::KeyKind kLastVariant<types::KeyKind> = types::KeyKind::CircleKey;
template <>
inline constexpr types::OrsenaError::Kind kLastVariant<types::OrsenaError::Kind> =
    types::OrsenaError::Kind::File;

template <class E>
[[nodiscard]] constexpr std::int32_t variant_count() noexcept {
  return static_cast<std::int32_t>(kLastVariant<E>) + 1;
}

template <class E>
[[nodiscard]] constexpr std::uint32_t variant_index(E value) noexcept {
  return static_cast<std::uint32_t>(value) + 1;
}

// The variant of a wire index that the decoder has checked to lie in 1..variant_count<E>().
template <class E>
[[nodiscard]] constexpr E variant_at(std::int32_t index) noexcept {
  return static_cast<E>(index - 1);
}

}  // namespace orsena::ffi::wire

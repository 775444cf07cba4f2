#pragma once
// The interface enumerations. Each enumerator's value is its wire index, counted from 1 in
// declaration order, so the wire form is the value itself.

#include <cstdint>

#include "file/report.h"

namespace orsena::ffi::types {

// How a file is sealed.
enum class SealMode : std::uint8_t {
  Circle = 1,  // a secret shared by a circle (family, team): HMAC-SHA-256
  Public = 2,  // the speaker's own Ed25519 key; verifiers pin the public key
};
inline constexpr std::int32_t kSealModeCount = 2;

// What the verifier found, the input to decide(). Verification produces it, so the core's
// type is the one definition.
using SealCheck = core::file::SealCheck;
inline constexpr std::int32_t kSealCheckCount = 4;

// What to show the user.
enum class Verdict : std::uint8_t {
  Verified = 1,  // a valid seal from a trusted key
  Unsealed = 2,  // no seal you can check, from someone who never seals; neutral, never "fake"
  Warning = 3,   // no seal from a contact who always seals
  Alert = 4,     // a broken seal, a different key for a pinned contact, or a missing seal in
                 // strict mode
};

}  // namespace orsena::ffi::types

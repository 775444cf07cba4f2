/*
 * Builds the descriptions bottom-up as constexpr data: variant and field arrays come first, and
 * each Enum, Error or Record then points at its array through a span. interface.h checks names and
 * type references against these objects, and records.cc freezes them into bytes. The encoder
 * writes entries in array order with no number beside them, so moving an entry changes the
 * exported record. Types refer to each other by name string, so renaming one means changing its
 * references too.
 */
#pragma once
// The namespace and the types of orsena_ffi as their description records tell them to a binding
// generator: records, enumerations and the error, with their fields and variants in wire order.
// Each is listed by a row of interface.inc, which exports it. The texts are the documentation
// the generated code shows its users, so they are kept exactly as written here, line feeds and
// backticks included.

#include <string_view>

#include "meta/describe.h"

namespace orsena::ffi::meta::orsena_interface {

// The row's tokens are turned into strings here, so the library and namespace names come straight
// from interface.inc. This expansion has to precede kModule, which reads kNamespace.name.
#define ORSENA_NAMESPACE(library_name, namespace_name, NAME) \
  inline constexpr Namespace kNamespace{.library = #library_name, .name = #namespace_name};
#include "meta/interface.inc"

// Every record of the interface lives in the one module the namespace names.
inline constexpr std::string_view kModule = kNamespace.name;

// ---- enumerations ----

inline constexpr Variant kSealModeVariants[] = {
    {"Circle", "A secret shared by a circle (family, team): HMAC-SHA-256."},
    {"Public", "The speaker's own Ed25519 key; verifiers pin the public key."},
};
// The name has to agree, in capitals, with the symbol name in its row: SealMode needs SEALMODE, or
// a static_assert in interface.h fails.
inline constexpr Enum kSealMode{.module_path = kModule,
                                .name = "SealMode",
                                .variants = kSealModeVariants,
                                .docs = "How a file is sealed."};

inline constexpr Variant kSealCheckVariants[] = {
    {"Valid", "A seal that verifies under a trusted key."},
    {"Invalid", "A broken seal, or audio that no longer matches it."},
    {"UnknownKey", "A well-formed seal under a key the verifier does not trust."},
    {"Absent", "No seal."},
};
// Report's check field refers to this type by the string "SealCheck", so the two spellings must
// stay equal; otherwise the lookup in interface.h finds nothing and the build stops.
inline constexpr Enum kSealCheck{.module_path = kModule,
                                 .name = "SealCheck",
                                 .variants = kSealCheckVariants,
                                 .docs = "What the verifier found, the input to [`decide`]."};

// By these texts a missing seal can lead to Unsealed, Warning or Alert, depending on what the
// Contact flags below say.
inline constexpr Variant kVerdictVariants[] = {
    {"Verified", "A valid seal from a trusted key."},
    {"Unsealed", "No seal you can check, from someone who never seals. Neutral, never \"fake\"."},
    {"Warning", "No seal from a contact who always seals."},
    {"Alert",
     "A broken seal, a different key for a pinned contact, or a missing seal in strict mode."},
};
inline constexpr Enum kVerdict{.module_path = kModule,
                               .name = "Verdict",
                               .variants = kVerdictVariants,
                               .docs = "What to show the user."};

// ---- error ----

inline constexpr Field kReasonField[] = {
    {.name = "reason", .type = type::string, .docs = "What was wrong."},
};
// Both variants point at the one-entry kReasonField array, so the same reason field is encoded
// once under each. A 31-byte seed, for instance, is reported as InvalidArgument with the reason
// "seed must be 32 bytes, got 31".
inline constexpr ErrorVariant kOrsenaErrorVariants[] = {
    {"InvalidArgument", kReasonField,
     "A key, seed or public key was not 32 bytes, or another argument was invalid."},
    {"File", kReasonField,
     "The WAV file could not be sealed or read (not 16-bit PCM, malformed, too large...)."},
};
inline constexpr Error kOrsenaError{.module_path = kModule,
                                    .name = "OrsenaError",
                                    .variants = kOrsenaErrorVariants,
                                    .docs = "Why a call failed."};

// ---- records ----

inline constexpr Field kTrustFields[] = {
    {.name = "circle_key",
     .type = type::optional(type::bytes),
     .default_value = literal::absent,
     .secret = true,
     .docs = "The circle secret (32 bytes), if any."},
    {.name = "circle_key_id",
     .type = type::u32,
     .default_value = literal::unsigned_int(0),
     .docs = "Identifier of the circle key (see [`circle_key_id`])."},
    {.name = "pinned_public_key",
     .type = type::optional(type::bytes),
     .default_value = literal::absent,
     .docs = "The Ed25519 public key (32 bytes) pinned for this contact, if any."},
};
// An omitted Trust field falls back to its default: no circle key, identifier 0, no pinned key.
// The zero is encoded as a presence byte, the Unsigned kind and eight value bytes, though the
// field itself is u32, because literals are stored at 64 bits. Of the three fields circle_key
// alone is marked secret, since the pinned key is public.
inline constexpr Record kTrust{.module_path = kModule,
                               .name = "Trust",
                               .fields = kTrustFields,
                               .docs = "Keys the verifier trusts."};

// Neither flag has a default, so each is encoded with a zero byte in that place and a caller has
// to supply both.
inline constexpr Field kContactFields[] = {
    {.name = "always_seals",
     .type = type::boolean,
     .docs = "This contact always seals, so a missing seal is suspicious."},
    {.name = "strict",
     .type = type::boolean,
     .docs = "A missing seal from this contact is an alert, not a warning."},
};
inline constexpr Record kContact{.module_path = kModule,
                                 .name = "Contact",
                                 .fields = kContactFields,
                                 .docs = "What the verifier knows about the claimed speaker."};

// Types encode as wrappers followed by a leaf: optional(string) becomes 0x10 0x0A and list(u32)
// becomes 0x11 0x05, while enumeration("SealCheck") writes 0x20, a four-byte length of 9 and the
// name. Values declared by a manifest are optional, whereas sample rate, channel count and frame
// count are plain integers and have to hold a value in every report. Adjacent string literals join
// into one text, so the only line feed in the last one is the explicit escape.
inline constexpr Field kReportFields[] = {
    {.name = "check",
     .type = type::enumeration("SealCheck"),
     .docs = "The seal check, input to [`decide`]."},
    {.name = "reason",
     .type = type::string,
     .docs =
         "Why, as a stable lower-case name (`\"none\"`, `\"modified\"`, `\"untrusted_key\"`...)."},
    {.name = "mode",
     .type = type::optional(type::string),
     .docs = "`\"circle\"` or `\"public\"`, if a manifest was readable."},
    {.name = "key_id",
     .type = type::optional(type::u32),
     .docs = "Key identifier declared by the manifest."},
    {.name = "created_unix",
     .type = type::optional(type::u64),
     .docs = "Creation time declared by the manifest (authenticated only if `authenticated`)."},
    {.name = "counter",
     .type = type::optional(type::u32),
     .docs = "Counter declared by the manifest (authenticated only if `authenticated`)."},
    {.name = "sample_rate", .type = type::u32, .docs = "Sample rate of the file."},
    {.name = "channels", .type = type::u16, .docs = "Channel count of the file."},
    {.name = "n_frames", .type = type::u64, .docs = "Frame count of the file."},
    {.name = "chunk_frames",
     .type = type::optional(type::u32),
     .docs = "Frames per chunk declared by the manifest."},
    {.name = "n_chunks",
     .type = type::optional(type::u32),
     .docs = "Chunk count declared by the manifest."},
    {.name = "authenticated",
     .type = type::boolean,
     .docs = "The authenticator verified under a key the verifier trusts."},
    {.name = "authenticator_valid",
     .type = type::boolean,
     .docs = "The authenticator is genuine, whether or not its key is trusted."},
    {.name = "content_matches",
     .type = type::boolean,
     .docs = "Format and every chunk match the manifest (integrity, not authorship)."},
    {.name = "modified_chunks",
     .type = type::list(type::u32),
     .docs = "Indexes of the chunks that changed after sealing."},
    {.name = "embedded_public_key",
     .type = type::optional(type::bytes),
     .docs = "The public key carried by a public-mode manifest. Untrusted unless\n"
             "`authenticator_valid`, and attributable to a person only if `authenticated`."},
};
// No field of a Report has a default or a secret flag, so both bytes are zero for each entry.
inline constexpr Record kReport{
    .module_path = kModule,
    .name = "Report",
    .fields = kReportFields,
    .docs = "The outcome of verifying a file. Field meanings follow the specification, section 6."};

}  // namespace orsena::ffi::meta::orsena_interface

/*
 * Builds the constant descriptions a binding generator reads for one interface: a namespace, then
 * enums, an error and records that refer to each other by name. The namespace row of the table
 * gives kNamespace, its name gives kModule, and the descriptions carry kModule as their module
 * path. A reference such as type::record("Report") is only a tag and a string, so the order of
 * definitions here does not matter to it. interface_rows.h later collects the table's type rows
 * and stops the build if a name does not resolve among them. That header needs kModule and the
 * described types in place first, and the encode overloads in encode.h turn a description into
 * bytes.
 */
#pragma once
// The namespace and the types of orsena_ext as their description records tell them to a
// binding generator. The report, the check, the verdict and the error are those of orsena_ffi,
// field for field and text for text (types.h), described again under this namespace so that a
// binding of it stands alone; the other types are its own. Each is listed by a row of
// ext_interface.inc, which exports it.

#include <string_view>

#include "meta/describe.h"
#include "meta/types.h"

namespace orsena::ffi::meta::ext_interface {

// Here the table is read for its namespace row alone. The # operator takes the tokens as the row
// spells them, without expanding macros, so the spelling in the row is what ends up in the record.
// NAME is not used here; interface_rows.h reads the same table again and checks that it is the
// namespace name in capitals.
#define ORSENA_NAMESPACE(library_name, namespace_name, NAME) \
  inline constexpr Namespace kNamespace{.library = #library_name, .name = #namespace_name};
#include "meta/ext_interface.inc"

// The encoder writes this string ahead of the name in each function, record, enum and error, so
// renaming the namespace in the table changes those records too. The alias that follows makes a
// plain `ffi` inside this namespace mean orsena_interface, hiding the enclosing orsena::ffi.
inline constexpr std::string_view kModule = kNamespace.name;

namespace ffi = orsena_interface;

// ---- shared with orsena_ffi ----

inline constexpr Enum kSealCheck{.module_path = kModule,
                                 .name = ffi::kSealCheck.name,
                                 .variants = ffi::kSealCheck.variants,
                                 .docs = ffi::kSealCheck.docs};
// Verification names this enum by the literal "Verdict", while the name here comes from types.h.
// If it were renamed there, the check of Verification's fields would fail to compile until the
// literal followed.
inline constexpr Enum kVerdict{.module_path = kModule,
                               .name = ffi::kVerdict.name,
                               .variants = ffi::kVerdict.variants,
                               .docs = ffi::kVerdict.docs};
// For an error the check walks the fields of each variant, so a type that a variant taken over
// from types.h refers to needs a row in this interface's table as well.
inline constexpr Error kOrsenaError{.module_path = kModule,
                                    .name = ffi::kOrsenaError.name,
                                    .variants = ffi::kOrsenaError.variants,
                                    .docs = ffi::kOrsenaError.docs};
// A type reference is encoded as a tag and a bare name with no module path, and it is looked up
// among this table's types only. That is why the report is described again here instead of being
// pointed at in orsena_ffi. A new field in types.h that refers to another type needs that type in
// this table too, or the build stops.
inline constexpr Record kReport{.module_path = kModule,
                                .name = ffi::kReport.name,
                                .fields = ffi::kReport.fields,
                                .docs = ffi::kReport.docs};

// ---- keys ----

inline constexpr Variant kKeyKindVariants[] = {
    {"SpeakerSeed", "A speaker's 32-byte Ed25519 seed: secret, it signs public seals."},
    {"SpeakerPublicKey", "A speaker's Ed25519 public key, which listeners pin."},
    {"CircleKey", "A circle's 32-byte shared secret: it makes and checks circle seals."},
};
// The encoder writes a variant as its name and docs, with no number, so a variant's position is
// the only ordinal the record gives. Reordering the variants therefore changes the interface, and
// so does inserting one in the middle.
inline constexpr Enum kKeyKind{.module_path = kModule,
                               .name = "KeyKind",
                               .variants = kKeyKindVariants,
                               .docs = "What a key file holds."};

// The secret flag belongs to the field and not to its value: `key` carries it whatever `kind`
// says, so a public key read from a file is marked like a seed. The order of the entries is the
// order in which they are encoded.
inline constexpr Field kKeyFileFields[] = {
    {.name = "kind", .type = type::enumeration("KeyKind"), .docs = "What the file holds."},
    {.name = "typed",
     .type = type::boolean,
     .docs = "The file names its kind; else it is of an older form, read as the kind asked for."},
    {.name = "key", .type = type::bytes, .secret = true, .docs = "The 32-byte key."},
    {.name = "key_id",
     .type = type::u32,
     .docs = "The key id the key is known by (of a seed, that of its public key)."},
};
// The table's row must spell this name in capitals with the same length: KEYFILE passes, KEY_FILE
// fails because it has 8 characters against 7.
inline constexpr Record kKeyFile{.module_path = kModule,
                                 .name = "KeyFile",
                                 .fields = kKeyFileFields,
                                 .docs = "The key read from a key file."};

// Unlike the key ids of ContactKey and SealWith, this one is neither optional nor given a default,
// so a circle of the verifier's own always comes with its id.
inline constexpr Field kCircleKeyFields[] = {
    {.name = "key", .type = type::bytes, .secret = true, .docs = "The circle secret (32 bytes)."},
    {.name = "key_id",
     .type = type::u32,
     .docs = "The identifier the circle's manifests carry (see `circle_key_id`)."},
};
inline constexpr Record kCircleKey{.module_path = kModule,
                                   .name = "CircleKey",
                                   .fields = kCircleKeyFields,
                                   .docs = "A circle the verifier belongs to."};

// Exactly one of `public_key` and `circle_key` is meant to be given, but both are optional, so the
// types also allow neither or both and the rule is told only by the docs. Only the circle's key is
// marked secret. `name`, the one field without a default, comes first, as languages like Python
// want it in a constructor.
inline constexpr Field kContactKeyFields[] = {
    {.name = "name", .type = type::string, .docs = "The contact's name."},
    {.name = "public_key",
     .type = type::optional(type::bytes),
     .default_value = literal::absent,
     .docs = "A speaker's Ed25519 public key (32 bytes); give it or `circle_key`."},
    {.name = "circle_key",
     .type = type::optional(type::bytes),
     .default_value = literal::absent,
     .secret = true,
     .docs = "A circle's secret (32 bytes); give it or `public_key`."},
    {.name = "key_id",
     .type = type::optional(type::u32),
     .default_value = literal::absent,
     .docs = "The id a circle seals under, when not its key's own."},
    {.name = "always_seals",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "This contact always seals, so a missing seal is suspicious."},
    {.name = "strict",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "With `always_seals`: a missing seal from this contact is an alert, not a warning."},
};
// Keys refers to this record by its name string, so a new name has to be changed there as well;
// the compile-time check finds a reference left behind.
inline constexpr Record kContactKey{.module_path = kModule,
                                    .name = "ContactKey",
                                    .fields = kContactKeyFields,
                                    .docs = "A contact: a speaker or a circle the verifier "
                                            "trusts, under a name."};

// The three lists have no default because a literal can only be absent, unsigned, signed, boolean
// or a string; a caller passes an empty list to say there are none. `always_seals` and `strict`
// repeat the flags of a contact, but here they cover the file whoever it comes from. `strict` has
// a meaning only together with `always_seals`.
inline constexpr Field kKeysFields[] = {
    {.name = "circle_keys",
     .type = type::list(type::record("CircleKey")),
     .docs = "Circles of the verifier's own, each with its id; a seal under any is trusted."},
    {.name = "pinned_public_keys",
     .type = type::list(type::bytes),
     .docs = "Speakers' public keys the verifier pins; a seal by any is trusted."},
    {.name = "contacts",
     .type = type::list(type::record("ContactKey")),
     .docs = "Contacts, whose keys are trusted and whose names the verification gives."},
    {.name = "always_seals",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "Judge every file as from a speaker who always seals."},
    {.name = "strict",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "With `always_seals`: a missing seal is an alert, not a warning."},
    {.name = "claimed",
     .type = type::optional(type::string),
     .default_value = literal::absent,
     .docs = "The contact the file is said to come from; checked against who sealed it."},
};
// The check of this record looks up CircleKey and ContactKey by name but does not descend into
// them. Their own rows check their fields, so together the rows cover the nested types.
inline constexpr Record kKeys{.module_path = kModule,
                              .name = "Keys",
                              .fields = kKeysFields,
                              .docs = "What the verifier trusts and knows about the speakers."};

// A line differs from a ContactKey in that it holds a circle's key file as a path and not the key
// itself, which is why no field here is marked secret. `kind` tells which of `public_key` and
// `key_file` applies. The path is kept as the line writes it, so whoever opens it has to resolve a
// relative one against the contacts file's folder.
inline constexpr Field kContactLineFields[] = {
    {.name = "name", .type = type::string, .docs = "The contact's name."},
    {.name = "kind",
     .type = type::enumeration("KeyKind"),
     .docs = "`SpeakerPublicKey` for a speaker, `CircleKey` for a circle."},
    {.name = "public_key",
     .type = type::optional(type::bytes),
     .default_value = literal::absent,
     .docs = "A speaker's Ed25519 public key (32 bytes)."},
    {.name = "key_file",
     .type = type::optional(type::string),
     .default_value = literal::absent,
     .docs = "A circle's key file, as the line names it (relative to the contacts file's "
             "folder unless it starts with /)."},
    {.name = "key_id",
     .type = type::optional(type::u32),
     .default_value = literal::absent,
     .docs = "The id a circle seals under, when not its key's own."},
    {.name = "always_seals",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "This contact always seals, so a missing seal is suspicious."},
    {.name = "strict",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "With `always_seals`: a missing seal from this contact is an alert, not a warning."},
};
inline constexpr Record kContactLine{.module_path = kModule,
                                     .name = "ContactLine",
                                     .fields = kContactLineFields,
                                     .docs = "A contact as a line of a contacts file gives it."};

// ---- the outcome ----

inline constexpr Field kModifiedRangeFields[] = {
    {.name = "first_chunk", .type = type::u32, .docs = "The first modified chunk of the range."},
    {.name = "last_chunk", .type = type::u32, .docs = "The last modified chunk of the range."},
    {.name = "start_frame", .type = type::u64, .docs = "The first frame of the range."},
    {.name = "end_frame", .type = type::u64, .docs = "The frame after the range."},
    {.name = "start_ms",
     .type = type::optional(type::u64),
     .docs = "Where the range starts, in milliseconds, rounded as the tool shows it; absent when "
             "the file declares no sample rate."},
    {.name = "end_ms",
     .type = type::optional(type::u64),
     .docs = "Where the range ends, in milliseconds, rounded as the tool shows it; absent when "
             "the file declares no sample rate."},
};
// Chunks are counted with the last one included, frames with the end left out. With chunks of
// 48000 frames, chunks 2 to 3 run from start_frame 96000 to end_frame 192000: two chunks (3 - 2 +
// 1) and 96000 frames (192000 - 96000). At 48000 frames a second that is 2000 to 4000 ms.
inline constexpr Record kModifiedRange{.module_path = kModule,
                                       .name = "ModifiedRange",
                                       .fields = kModifiedRangeFields,
                                       .docs = "A run of consecutive modified chunks."};

// The chunks are given as a start and a count here, not as first and last as in ModifiedRange:
// first_chunk 5 with n_chunks 3 means chunks 5, 6 and 7. The end frame is again the one after the
// last.
inline constexpr Field kExcerptPlaceFields[] = {
    {.name = "first_chunk",
     .type = type::u32,
     .docs = "The chunk of the original the excerpt starts with."},
    {.name = "n_chunks", .type = type::u32, .docs = "How many chunks of the original it holds."},
    {.name = "of_chunks", .type = type::u32, .docs = "How many chunks the original has."},
    {.name = "start_frame", .type = type::u64, .docs = "The frame of the original it starts at."},
    {.name = "end_frame", .type = type::u64, .docs = "The frame of the original after its last."},
    {.name = "of_frames", .type = type::u64, .docs = "How many frames the original has."},
};
// It has no times because these need a sample rate, which a file may not declare; Excerpt carries
// them next to the place, each optional by itself.
inline constexpr Record kExcerptPlace{.module_path = kModule,
                                      .name = "ExcerptPlace",
                                      .fields = kExcerptPlaceFields,
                                      .docs = "A stretch of whole chunks of a sealed recording."};

// The times depend on both the place and the sample rate, so a present `place` does not promise a
// present `start_ms`. An empty `modified_ranges` does not by itself mean that nothing changed: it
// is also empty when the place is unknown.
inline constexpr Field kExcerptFields[] = {
    {.name = "place",
     .type = type::optional(type::record("ExcerptPlace")),
     .docs = "Where the excerpt lies in the original; absent when its proof does not say (a "
             "proof that is not whole, or names chunks its seal does not have)."},
    {.name = "start_ms",
     .type = type::optional(type::u64),
     .docs = "Where it starts in the original, in milliseconds, rounded as the tool shows it; "
             "absent without a place or a sample rate."},
    {.name = "end_ms",
     .type = type::optional(type::u64),
     .docs = "Where it ends in the original, in milliseconds; absent as `start_ms`."},
    {.name = "of_ms",
     .type = type::optional(type::u64),
     .docs = "How long the original is, in milliseconds; absent as `start_ms`."},
    {.name = "modified_ranges",
     .type = type::list(type::record("ModifiedRange")),
     .docs = "The verification's modified ranges, in the original's chunks and times; none "
             "without a place."},
};
// An optional reference to a record costs a wrapper byte, a tag byte, a four-byte length and the
// name: for "ExcerptPlace" in `place` that is 1 + 1 + 4 + 12 = 18 bytes.
inline constexpr Record kExcerpt{.module_path = kModule,
                                 .name = "Excerpt",
                                 .fields = kExcerptFields,
                                 .docs = "That a file is an excerpt of a sealed recording, and "
                                         "where it lies in it."};

// ModifiedRange is used twice on the way down from here: directly, and inside `excerpt`, where
// chunks and times are those of the original recording. A reader must not mix the two. The
// optional fields have no default, which the encoder writes as a single 0 byte; an explicit absent
// default would be a 1 followed by its kind.
inline constexpr Field kVerificationFields[] = {
    {.name = "report", .type = type::record("Report"), .docs = "What verification found."},
    {.name = "verdict", .type = type::enumeration("Verdict"), .docs = "What to show the user."},
    {.name = "contact",
     .type = type::optional(type::string),
     .docs = "The contact the file is judged as coming from: whose key made the seal, else the "
             "one claimed."},
    {.name = "sealed_by",
     .type = type::list(type::string),
     .docs = "The contacts whose keys could have made the seal (circles may share an id)."},
    {.name = "refuted_claim",
     .type = type::optional(type::string),
     .docs = "The claimed contact, when a trusted key of someone else made the seal."},
    {.name = "modified_ranges",
     .type = type::list(type::record("ModifiedRange")),
     .docs = "The modified chunks as ranges of time."},
    {.name = "excerpt",
     .type = type::optional(type::record("Excerpt")),
     .docs = "Set when the file is an excerpt (`orsena cut`), verified against the seal of the "
             "recording it was cut from: where it lies in it, and where it changed."},
};
inline constexpr Record kVerification{.module_path = kModule,
                                      .name = "Verification",
                                      .fields = kVerificationFields,
                                      .docs = "A file verified under several keys and contacts, "
                                              "and judged."};

// ---- recordings in pieces ----

inline constexpr Field kPieceFields[] = {
    {.name = "offset", .type = type::u64, .docs = "Where in the file the bytes are."},
    {.name = "bytes", .type = type::bytes, .docs = "The bytes of the file at `offset`."},
};
// `offset` counts from the start of the whole file, so pieces can be handed over without the
// stretches between them.
inline constexpr Record kPiece{.module_path = kModule,
                               .name = "Piece",
                               .fields = kPieceFields,
                               .docs = "Bytes of a file, where they are in it."};

inline constexpr Variant kStepStatusVariants[] = {
    {"NeedBytes", "Read `need_len` bytes at `need_offset` and call again with them too."},
    {"NeedDigests",
     "Digest the audio (`audio_len` bytes at `audio_offset`) in chunks of `chunk_size`, and call "
     "again with the digests."},
    {"BadDigests", "The digests given are not `audio_chunks` of 32 bytes."},
    {"Done", "`verification` is the outcome."},
};
// The first two variants and BadDigests share their wording with SealStatus below. Each enum's
// record holds its own texts, so a change of meaning has to be made in both.
inline constexpr Enum kStepStatus{.module_path = kModule,
                                  .name = "StepStatus",
                                  .variants = kStepStatusVariants,
                                  .docs = "What a step of verification in pieces needs next."};

// `status` decides which fields carry meaning; the numeric ones are not optional, so they hold
// some value even when it does not count. With audio_chunks 3 the caller returns 3 digests of 32
// bytes, 96 in all. For an excerpt with first_index 5, a piece that begins at its own chunk 2 is
// digested with first_chunk 5 + 2 = 7.
inline constexpr Field kVerifyStepFields[] = {
    {.name = "status", .type = type::enumeration("StepStatus"), .docs = "What is needed next."},
    {.name = "need_offset", .type = type::u64, .docs = "Where the bytes to read next start."},
    {.name = "need_len", .type = type::u64, .docs = "How many bytes to read next."},
    {.name = "audio_offset", .type = type::u64, .docs = "Where the audio starts in the file."},
    {.name = "audio_len", .type = type::u64, .docs = "How many bytes of audio there are."},
    {.name = "chunk_size", .type = type::u64, .docs = "Bytes per chunk of the audio."},
    {.name = "audio_chunks", .type = type::u64, .docs = "How many chunks the audio has."},
    {.name = "first_index",
     .type = type::u64,
     .docs = "The index of the audio's first chunk in its digests, which `chunk_digests`' "
             "`first_chunk` adds to a piece's own first chunk: 0 but for an excerpt."},
    {.name = "verification",
     .type = type::optional(type::record("Verification")),
     .docs = "The outcome, when `status` is Done."},
};
// A caller repeats the step, adding the bytes or digests asked for, until `status` is Done;
// `verification` is optional because there is no outcome before that.
inline constexpr Record kVerifyStep{.module_path = kModule,
                                    .name = "VerifyStep",
                                    .fields = kVerifyStepFields,
                                    .docs = "One step of verifying a recording held in pieces."};

// ---- sealing ----

inline constexpr Enum kSealMode{.module_path = kModule,
                                .name = ffi::kSealMode.name,
                                .variants = ffi::kSealMode.variants,
                                .docs = ffi::kSealMode.docs};

// Absent and zero are different requests: an absent `key_id` asks for the key's recommended id,
// and an absent `created_unix` for the current time, whereas 0 would be taken as a given value.
// `counter` has a real default of 0, encoded as a 1, a kind byte and eight bytes of value, 10 in
// all, since unsigned literals are written as 64 bits even for a u32 field.
inline constexpr Field kSealWithFields[] = {
    {.name = "mode",
     .type = type::enumeration("SealMode"),
     .docs = "Circle: `key` is the circle's secret. Public: `key` is the speaker's seed."},
    {.name = "key", .type = type::bytes, .secret = true, .docs = "The 32-byte key."},
    {.name = "key_id",
     .type = type::optional(type::u32),
     .default_value = literal::absent,
     .docs = "Circle mode only: the id the seal declares; absent, the key's recommended id."},
    {.name = "created_unix",
     .type = type::optional(type::u64),
     .default_value = literal::absent,
     .docs = "When the seal was made, in Unix seconds; absent, now."},
    {.name = "counter",
     .type = type::u32,
     .default_value = literal::unsigned_int(0),
     .docs = "The sealer's counter, written into the manifest."},
    {.name = "chunk_frames",
     .type = type::optional(type::u32),
     .default_value = literal::absent,
     .docs = "Frames per chunk, the unit changes are located in; absent, one second of frames."},
    {.name = "replace",
     .type = type::boolean,
     .default_value = literal::boolean(false),
     .docs = "Replace a seal the file already carries; else such a file is refused."},
};
// The defaults are part of the record, so changing one changes what generated bindings do when the
// caller leaves the field out.
inline constexpr Record kSealWith{.module_path = kModule,
                                  .name = "SealWith",
                                  .fields = kSealWithFields,
                                  .docs = "How to seal, as `orsena seal` takes it, its defaults "
                                          "those of the tool."};

// `mode` and `key_id` are absent on the same condition, an unreadable manifest, while `text` is
// there in either case. `mode` is a plain string and not the SealMode enum. The id in the sample
// text is one number written twice: 0x3d054a7e is 1023756926.
inline constexpr Field kExistingSealFields[] = {
    {.name = "mode",
     .type = type::optional(type::string),
     .docs = "The seal's mode, `\"circle\"` or `\"public\"`; absent when its manifest cannot "
             "be read."},
    {.name = "key_id",
     .type = type::optional(type::u32),
     .docs = "The key id the seal declares; absent when its manifest cannot be read."},
    {.name = "text",
     .type = type::string,
     .docs = "The refusal in the tool's words, such as `already sealed, circle mode, key id "
             "0x3d054a7e (1023756926)`."},
};
inline constexpr Record kExistingSeal{.module_path = kModule,
                                      .name = "ExistingSeal",
                                      .fields = kExistingSealFields,
                                      .docs = "The seal a file already carries."};

inline constexpr Variant kSealStatusVariants[] = {
    {"NeedBytes", "Read `need_len` bytes at `need_offset` and call again with them too."},
    {"AlreadySealed",
     "The file carries a seal (`existing`) and `replace` was not asked for: nothing is sealed."},
    {"NeedDigests",
     "Digest the audio (`audio_len` bytes at `audio_offset`) in chunks of `chunk_size`, and call "
     "again with the digests."},
    {"BadDigests", "The digests given are not `audio_chunks` of 32 bytes."},
    {"Done", "`pieces` are the sealed file, `sealed_size` bytes long."},
};
// AlreadySealed has no counterpart in StepStatus: it ends the sealing without output, and a caller
// who wants to go on has to start with `replace` set.
inline constexpr Enum kSealStatus{.module_path = kModule,
                                  .name = "SealStatus",
                                  .variants = kSealStatusVariants,
                                  .docs = "What a step of sealing in pieces needs next."};

// Whether to copy is told by the presence of `copy_from`, not by its value, since 0 is a valid
// offset in the input, nor by `bytes`, which is not optional and so exists in a copied piece too.
inline constexpr Field kSealedPieceFields[] = {
    {.name = "at", .type = type::u64, .docs = "Where the piece goes in the sealed file."},
    {.name = "len", .type = type::u64, .docs = "Its length."},
    {.name = "copy_from",
     .type = type::optional(type::u64),
     .docs = "Copy `len` bytes of the input file from here; absent: write `bytes`."},
    {.name = "bytes", .type = type::bytes, .docs = "The piece's bytes, when not copied."},
};
// Pieces let a caller write a large sealed file without holding its audio in memory. For example,
// a piece at 0 of 100 bytes is followed by one at 100; if that one copies 5000 bytes, the next
// starts at 5100.
inline constexpr Record kSealedPiece{.module_path = kModule,
                                     .name = "SealedPiece",
                                     .fields = kSealedPieceFields,
                                     .docs = "A stretch of the sealed file: bytes to write, or "
                                             "bytes of the input to copy."};

// A present `existing` does not alone mean a refusal, as it is also set when the old seal is being
// replaced; `status` tells the two apart. `key_id`, `chunk_frames` and `sealed_size` are plain
// numbers, so before NeedDigests their values must not be read as an answer.
inline constexpr Field kSealStepFields[] = {
    {.name = "status", .type = type::enumeration("SealStatus"), .docs = "What is needed next."},
    {.name = "need_offset", .type = type::u64, .docs = "Where the bytes to read next start."},
    {.name = "need_len", .type = type::u64, .docs = "How many bytes to read next."},
    {.name = "audio_offset", .type = type::u64, .docs = "Where the audio starts in the file."},
    {.name = "audio_len", .type = type::u64, .docs = "How many bytes of audio there are."},
    {.name = "chunk_size", .type = type::u64, .docs = "Bytes per chunk of the audio."},
    {.name = "audio_chunks", .type = type::u64, .docs = "How many chunks the audio has."},
    {.name = "existing",
     .type = type::optional(type::record("ExistingSeal")),
     .docs = "The seal the file already carries, if any (refused, or replaced)."},
    {.name = "key_id",
     .type = type::u32,
     .docs = "From NeedDigests on: the key id the new seal declares."},
    {.name = "chunk_frames",
     .type = type::u32,
     .docs = "From NeedDigests on: the frames per chunk of the new seal."},
    {.name = "sealed_size", .type = type::u64, .docs = "From NeedDigests on: the sealed file's length."},
    {.name = "pieces",
     .type = type::list(type::record("SealedPiece")),
     .docs = "When Done: the sealed file, in order, from offset 0 to `sealed_size`."},
};
// The caller's loop is that of VerifyStep with one more way to stop, AlreadySealed; the result at
// Done is a plan for writing the file and not the file's bytes in one block.
inline constexpr Record kSealStep{.module_path = kModule,
                                  .name = "SealStep",
                                  .fields = kSealStepFields,
                                  .docs = "One step of sealing a recording held in pieces."};

// ---- words ----

inline constexpr Field kReasonWordsFields[] = {
    {.name = "reason", .type = type::string, .docs = "The reason, as a report names it."},
    {.name = "mode",
     .type = type::optional(type::string),
     .docs = "The mode of the seal the words are for, `\"circle\"` or `\"public\"`; absent: any."},
    {.name = "pinned",
     .type = type::optional(type::boolean),
     .docs = "Whether the verifier pinned some public key; absent: either."},
    {.name = "text", .type = type::string, .docs = "The words."},
};
// Absent `mode` or `pinned` works as a wildcard when words are chosen: an entry with mode "circle"
// and no `pinned` fits circle seals whether or not a public key was pinned. For `pinned`, absent
// and false must therefore stay distinct.
inline constexpr Record kReasonWords{.module_path = kModule,
                                     .name = "ReasonWords",
                                     .fields = kReasonWordsFields,
                                     .docs = "What a reason means, for a person."};

}  // namespace orsena::ffi::meta::ext_interface

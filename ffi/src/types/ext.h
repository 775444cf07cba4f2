#pragma once
// The records of orsena_ext. Those only ever decoded (the keys and contacts) view the argument
// bytes and live as long as the call; those only ever encoded own their fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/view.h"
#include "crypto/secret_key.h"
#include "file/excerpt.h"
#include "file/pieces.h"
#include "file/report.h"
#include "keys/contacts.h"
#include "keys/key_file.h"
#include "policy/decide.h"

namespace orsena::ffi::types {

using KeyKind = core::keys::KeyKind;

// The key read from a key file.
struct KeyFile {
  KeyKind kind = KeyKind::SpeakerSeed;
  bool typed = false;
  core::crypto::SecretKey key{};
  std::uint32_t key_id = 0;
};

// A circle of the verifier's own. Lengths are checked by the operation, not the decoder.
struct CircleKeyArg {
  core::bytes::View key;
  std::uint32_t key_id = 0;
};

// A contact: a speaker (public_key) or a circle (circle_key, and the id it seals under).
struct ContactKeyArg {
  std::string name;
  std::optional<core::bytes::View> public_key;
  std::optional<core::bytes::View> circle_key;
  std::optional<std::uint32_t> key_id;
  bool always_seals = false;
  bool strict = false;
};

struct Keys {
  std::vector<CircleKeyArg> circle_keys;
  std::vector<core::bytes::View> pinned_public_keys;
  std::vector<ContactKeyArg> contacts;
  bool always_seals = false;
  bool strict = false;
  std::optional<std::string> claimed;
};

// A run of modified chunks, with its times as the tool shows them: none at a sample rate of 0,
// which the container allows and no time can be had from.
struct ModifiedRange {
  core::file::ModifiedRange frames;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
};

// That the file verified is an excerpt (file/excerpt.h): where it lies in the original, and its
// modified ranges in the original's chunks and times; no place, and no ranges, when the proof
// does not say where it lies.
struct ExcerptPlace {
  std::optional<core::file::Stretch> stretch;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
  std::optional<std::uint64_t> of_ms;
  std::vector<ModifiedRange> modified_ranges;
};

struct Verification {
  core::file::Report report;
  core::policy::Verdict verdict = core::policy::Verdict::Unsealed;
  std::optional<std::string> contact;
  std::vector<std::string> sealed_by;
  std::optional<std::string> refuted_claim;
  std::vector<ModifiedRange> modified_ranges;
  std::optional<ExcerptPlace> excerpt;
};

// Bytes of a file the caller has read.
struct PieceArg {
  std::uint64_t offset = 0;
  core::bytes::View bytes;
};

using StepStatus = core::file::VerifyStep::Status;

struct VerifyStep {
  StepStatus status = StepStatus::NeedBytes;
  std::uint64_t need_offset = 0;
  std::uint64_t need_len = 0;
  std::uint64_t audio_offset = 0;
  std::uint64_t audio_len = 0;
  std::uint64_t chunk_size = 0;
  std::uint64_t audio_chunks = 0;
  std::uint64_t first_index = 0;
  std::optional<Verification> verification;
};

// How to seal (SealWith). The key views the argument bytes; its length is checked by the
// operation.
struct SealWithArg {
  core::file::SealMode mode = core::file::SealMode::Circle;
  core::bytes::View key;
  std::optional<std::uint32_t> key_id;
  std::optional<std::uint64_t> created_unix;
  std::uint32_t counter = 0;
  std::optional<std::uint32_t> chunk_frames;
  bool replace = false;
};

// The seal a file already carries.
struct ExistingSeal {
  std::optional<core::file::SealMode> mode;
  std::optional<std::uint32_t> key_id;
  std::string text;
};

using SealStatus = core::file::SealStep::Status;

struct SealStep {
  SealStatus status = SealStatus::NeedBytes;
  std::uint64_t need_offset = 0;
  std::uint64_t need_len = 0;
  std::uint64_t audio_offset = 0;
  std::uint64_t audio_len = 0;
  std::uint64_t chunk_size = 0;
  std::uint64_t audio_chunks = 0;
  std::optional<ExistingSeal> existing;
  std::uint32_t key_id = 0;
  std::uint32_t chunk_frames = 0;
  std::uint64_t sealed_size = 0;
  std::vector<core::file::SealedPiece> pieces;
};

// A contact as a line gives it, handed to contact_line; lengths and kinds are checked by the
// operation.
struct ContactLineArg {
  std::string name;
  KeyKind kind = KeyKind::SpeakerPublicKey;
  std::optional<core::bytes::View> public_key;
  std::optional<std::string> key_file;
  std::optional<std::uint32_t> key_id;
  bool always_seals = false;
  bool strict = false;
};

// The contacts read_contacts gives, in the order of their lines.
struct ContactLines {
  std::vector<core::keys::ContactEntry> contacts;
};

// The rows of the words of every reason (policy::kReasonWords), as a result.
struct ReasonWordsRows {};

// A string result.
struct Text {
  std::string text;
};

}  // namespace orsena::ffi::types

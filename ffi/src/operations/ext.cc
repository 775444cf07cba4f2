/*
 * Checks what a caller passes, hands it to the core library and packs the result for the boundary.
 * The three ways to verify share their ends: trusted() turns the caller's keys into a
 * core::policy::Trusted, the file layer makes a report with those keys, and judged() turns the
 * report into a verdict. Sealing either uses a secret key, through choice() and the policy layer,
 * or an outside signer, through seal_message and then seal_with_signature. Failures return as
 * std::unexpected, and a bad argument is kept apart from a recording that cannot be handled. The
 * functions here keep nothing between calls, so the stepwise ones are given their pieces and
 * digests each time.
 */
#include "operations/ext.h"

#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "boundary/results.h"
#include "crypto/chunk_digests.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "file/detached.h"
#include "file/excerpt.h"
#include "file/digests.h"
#include "file/pieces.h"
#include "file/seal.h"
#include "file/verify.h"
#include "key_args/key32.h"
#include "keys/contacts.h"
#include "keys/key_file.h"
#include "text/utf8.h"
#include "policy/contacts.h"
#include "policy/judge.h"
#include "policy/report_json.h"
#include "policy/seal_rules.h"

namespace orsena::ffi::ext {
namespace {

namespace crypto = core::crypto;
namespace file = core::file;
namespace ckeys = core::keys;


// The contact and key lists as the trust policy takes them, every key's length checked first,
// named by where it stands.
std::expected<core::policy::Trusted, types::OrsenaError> trusted(const types::Keys& k) {
  // The first failure returns, so the order of the loops decides which of several mistakes a
  // caller hears of: circle keys, then pinned keys, then contacts, then the options that concern
  // the whole call.
  core::policy::Trusted t;
  for (std::size_t i = 0; i < k.circle_keys.size(); ++i) {
    // The place in the message counts from 0, so a wrong length in the third circle key is
    // reported as circle_keys[2].key.
    auto key = keys::key32<crypto::SecretKey>(k.circle_keys[i].key,
                                              "circle_keys[" + std::to_string(i) + "].key");
    if (!key) return std::unexpected(std::move(key.error()));
    t.circle_keys.push_back({.key = *std::move(key), .key_id = k.circle_keys[i].key_id});
    // These keys belong to no named contact. An empty name is added with each so that circle_names
    // stays in step with circle_keys, index for index; pin_names below follows pins in the same
    // way.
    t.circle_names.emplace_back();
  }
  for (std::size_t i = 0; i < k.pinned_public_keys.size(); ++i) {
    auto pin = keys::key32<crypto::PublicKey>(k.pinned_public_keys[i],
                                              "pinned_public_keys[" + std::to_string(i) + "]");
    if (!pin) return std::unexpected(std::move(pin.error()));
    t.pins.push_back(*pin);
    t.pin_names.emplace_back();
  }
  for (std::size_t i = 0; i < k.contacts.size(); ++i) {
    const types::ContactKeyArg& c = k.contacts[i];
    const std::string where = "contacts[" + std::to_string(i) + "]";
    if (auto named = ckeys::check_contact_name(c.name); !named) {
      return std::unexpected(types::OrsenaError::invalid_argument(
          where + ".name: " + std::string(ckeys::message(named.error().code))));
    }
    // The name is compared with the contacts added so far, before this one goes in, so the later
    // of two equal names is reported: the same name at 0 and 2 gives contacts[2].name.
    for (const auto& [other, options] : t.contacts) {
      if (other == c.name) {
        return std::unexpected(types::OrsenaError::invalid_argument(
            where + ".name: two contacts have the same name"));
      }
    }
    // The two tests are equal when both keys are given and when neither is, and both cases are
    // refused. Past this point exactly one is set, which is what lets the else branch below
    // dereference circle_key without a test of its own.
    if (c.public_key.has_value() == c.circle_key.has_value()) {
      return std::unexpected(types::OrsenaError::invalid_argument(
          where + ": a contact has a public_key (a speaker) or a circle_key (a circle), and not "
                  "both"));
    }
    if (c.strict && !c.always_seals) {
      return std::unexpected(types::OrsenaError::invalid_argument(
          where + ".strict: " + std::string(ckeys::message(ckeys::ContactErrorCode::StrictAlone))));
    }
    const core::policy::Contact options{.always_seals = c.always_seals, .strict = c.strict};
    // Holds success until one of the branches below assigns the result of adding the contact. A
    // clash is then reported in one place for speakers and circles alike.
    std::expected<void, core::policy::Trusted::Clash> added;
    if (c.public_key) {
      // A key id given for a speaker is refused, not ignored, so a caller cannot believe it took
      // effect. A circle's key_id is optional and is passed on as it came.
      if (c.key_id) {
        return std::unexpected(types::OrsenaError::invalid_argument(
            where + ".key_id: a speaker seals under their public key's own id"));
      }
      auto pin = keys::key32<crypto::PublicKey>(*c.public_key, where + ".public_key");
      if (!pin) return std::unexpected(std::move(pin.error()));
      added = t.add_speaker(c.name, *pin, options);
    } else {
      auto key = keys::key32<crypto::SecretKey>(*c.circle_key, where + ".circle_key");
      if (!key) return std::unexpected(std::move(key.error()));
      added = t.add_circle(c.name, *std::move(key), c.key_id, options);
    }
    if (!added) {
      // A seal under that key could be from either contact.
      return std::unexpected(types::OrsenaError::invalid_argument(
          where + ": holds the key of another contact, under the same key id " +
          ckeys::key_id_text(added.error().key_id) + "; a key belongs to one contact"));
    }
  }
  // The same rule as for a single contact, applied to the options for the whole call. After it,
  // strict implies always_seals, so leaving t.options untouched when always_seals is false loses
  // no setting.
  if (k.strict && !k.always_seals) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "strict: a missing seal can be an alert only from a speaker who always seals, so it "
        "needs always_seals too"));
  }
  if (k.always_seals) t.options = core::policy::Contact{.always_seals = true, .strict = k.strict};
  if (k.claimed) {
    // The claim is looked up only once the contacts are all in, so it may name any of them, in
    // whatever position. With an empty contact list every claim is refused.
    bool known = false;
    for (const auto& [name, options] : t.contacts) known = known || name == *k.claimed;
    if (!known) {
      return std::unexpected(types::OrsenaError::invalid_argument(
          "claimed: names a contact, and none of the contacts has that name"));
    }
    t.claimed = k.claimed;
  }
  return t;
}

// A range with its times as the tool shows them, none at a sample rate of 0.
types::ModifiedRange timed(const file::ModifiedRange& m, std::uint32_t rate) {
  types::ModifiedRange range{.frames = m, .start_ms = std::nullopt, .end_ms = std::nullopt};
  // At a rate of 0 the range keeps its frames and both times stay empty, which a reader can tell
  // from a real time of 0 ms.
  if (rate != 0) {
    range.start_ms = file::milliseconds(m.start_frame, rate);
    range.end_ms = file::milliseconds(m.end_frame, rate);
  }
  return range;
}

// The verdict and the contact of `report` under `t`, as the tool judges it, with its ranges, and
// for an excerpt where it lies in the original and where it changed there.
types::Verification judged(file::Report report, const core::policy::Trusted& t,
                           const std::optional<file::ExcerptPlace>& excerpt = std::nullopt) {
  // The report is judged, and its ranges are read, while it is still whole; it is moved into the
  // result only at the end. Moving it earlier would leave judge() and modified_ranges() with a
  // moved-from report.
  core::policy::Judgement j = core::policy::judge(report, t);
  types::Verification v{.report = {},
                        .verdict = j.verdict,
                        .contact = std::move(j.contact),
                        .sealed_by = std::move(j.sealed_by),
                        .refuted_claim = j.claim_refuted ? t.claimed : std::nullopt,
                        .modified_ranges = {},
                        .excerpt = std::nullopt};
  const std::uint32_t rate = report.sample_rate;
  for (const file::ModifiedRange& m : file::modified_ranges(report)) {
    v.modified_ranges.push_back(timed(m, rate));
  }
  if (excerpt) {
    // The place is created even when its stretch is empty, so its presence alone says that the
    // recording was verified as an excerpt. json_line relies on that.
    types::ExcerptPlace& place = v.excerpt.emplace();
    place.stretch = excerpt->stretch;
    // Without a stretch there is nothing to map from, so the times and the ranges in the original
    // stay empty, while v.modified_ranges still gives the changes in the excerpt's own frames.
    if (const auto& s = excerpt->stretch) {
      if (rate != 0) {
        place.start_ms = file::milliseconds(s->from_frame, rate);
        place.end_ms = file::milliseconds(s->to_frame, rate);
        place.of_ms = file::milliseconds(s->of_frames, rate);
      }
      for (const types::ModifiedRange& m : v.modified_ranges) {
        // Each range is moved from the excerpt's frames to the original's and then timed at the
        // same rate. Entry n here and entry n of v.modified_ranges are therefore the same change,
        // seen from the two recordings.
        place.modified_ranges.push_back(timed(file::in_original(*s, m.frames), rate));
      }
    }
  }
  v.report = std::move(report);
  return v;
}

}  // namespace

std::expected<types::KeyFile, types::OrsenaError> read_key_file(core::bytes::View file,
                                                                types::KeyKind want) {
  auto read = ckeys::read_key_file(file, want);
  if (!read) return std::unexpected(types::OrsenaError::invalid_argument(ckeys::refusal_text(read.error(), {})));
  // The id is worked out before the key is moved into the result on the next line, since it is
  // computed from the key's bytes.
  const std::uint32_t id = ckeys::key_id(read->kind, read->key.bytes());
  return types::KeyFile{.kind = read->kind, .typed = read->typed, .key = std::move(read->key), .key_id = id};
}

std::expected<types::Text, types::OrsenaError> key_file_text(types::KeyKind kind,
                                                             core::bytes::View key) {
  // A key of any kind is length-checked and held as a SecretKey here, a public key too; the kind
  // matters only to the text that is written.
  auto checked = keys::key32<crypto::SecretKey>(key, "key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  return types::Text{ckeys::key_file_text(kind, checked->bytes())};
}

std::expected<types::Verification, types::OrsenaError> verify_with(core::bytes::View wav,
                                                                   const types::Keys& keys) {
  // Keys are checked before the recording is looked at, so a bad key is reported even when the
  // file is bad as well. The Trusted is used twice: its keys() to verify and the whole of it to
  // judge.
  auto t = trusted(keys);
  if (!t) return std::unexpected(std::move(t.error()));
  // A file without a seal chunk but with an excerpt's proof is verified as the excerpt it is; a
  // file the reader refuses is refused by verify_wav, in its words.
  file::ExcerptPlace place;
  // Two layers are tested: the call must succeed and it must also have found an excerpt. If either
  // fails, its result is dropped and the file goes to verify_wav. The place is used only in the
  // branch where both hold.
  if (auto excerpt = file::verify_excerpt_wav(wav, t->keys(), &place); excerpt && *excerpt) {
    return judged(**std::move(excerpt), *t, place);
  }
  auto report = file::verify_wav(wav, t->keys());
  if (!report) return std::unexpected(types::OrsenaError::file(std::string(file::message(report.error()))));
  return judged(*std::move(report), *t);
}

std::expected<types::Verification, types::OrsenaError> verify_detached(core::bytes::View wav,
                                                                       core::bytes::View seal,
                                                                       const types::Keys& keys) {
  auto t = trusted(keys);
  if (!t) return std::unexpected(std::move(t.error()));
  // A seal that cannot be read is the fault of that argument, so its error is an invalid_argument
  // that starts with "seal: ". A failure once the seal is put to the recording is reported as a
  // file error.
  auto body = file::read_detached(seal);
  if (!body) {
    return std::unexpected(
        types::OrsenaError::invalid_argument("seal: " + std::string(file::message(body.error()))));
  }
  auto report = file::verify_wav_with_seal(wav, *body, t->keys());
  if (!report) return std::unexpected(types::OrsenaError::file(std::string(file::message(report.error()))));
  return judged(*std::move(report), *t);
}

std::expected<types::VerifyStep, types::OrsenaError> verify_step(
    std::uint64_t file_size, const std::vector<types::PieceArg>& pieces, core::bytes::View digests,
    const types::Keys& keys) {
  // The key lists are checked and rebuilt on every step, so the caller passes them each time,
  // along with the pieces and digests that the step is to work from.
  auto t = trusted(keys);
  if (!t) return std::unexpected(std::move(t.error()));
  std::vector<file::Piece> held;
  held.reserve(pieces.size());
  for (const types::PieceArg& p : pieces) held.push_back({.offset = p.offset, .bytes = p.bytes});
  auto step = file::verify_step(file_size, held, digests, t->keys());
  if (!step) return std::unexpected(types::OrsenaError::file(std::string(file::message(step.error()))));
  types::VerifyStep out{.status = step->status,
                        .need_offset = step->need.offset,
                        .need_len = step->need.len,
                        .audio_offset = step->audio.offset,
                        .audio_len = step->audio.len,
                        .chunk_size = step->chunk_size,
                        .audio_chunks = step->audio_chunks,
                        .first_index = step->first_index,
                        .verification = std::nullopt};
  // Until a step yields a report the verification stays empty, and the caller goes by the status
  // and by the ranges in need and audio. Only the report is moved out of the step, so
  // step->excerpt is still whole when it is passed beside it.
  if (step->report) out.verification = judged(*std::move(step->report), *t, step->excerpt);
  return out;
}

std::expected<boundary::OwnedBuffer, types::OrsenaError> chunk_digests(
    boundary::ConsumableBytes& piece, std::uint64_t chunk_size, std::uint64_t first_chunk) {
  // Refused before the piece is touched: a chunk size of 0 would not divide the piece into chunks.
  if (chunk_size == 0) {
    return std::unexpected(types::OrsenaError::invalid_argument("chunk_size: must be at least 1"));
  }
  // Chunk indices are held to 32 bits: 4294967295 is still accepted as the first chunk, 4294967296
  // is not.
  if (first_chunk > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "first_chunk: past the most chunks a recording has"));
  }
  // The digests must be complete in a vector of their own before take() below gives the storage
  // up, because the output is written over the very bytes they are computed from.
  const std::vector<crypto::Digest> d = file::piece_digests(piece.bytes(), chunk_size, first_chunk);
  // The digests go back in the piece's own storage: a caller that reads its audio piece by piece
  // fills the same buffer again for the next one, so no piece maps fresh memory.
  boundary::OwnedBuffer out =
      boundary::reuse_byte_string(piece.take(), d.size() * sizeof(crypto::Digest));
  std::uint8_t* at = boundary::byte_string_body(out).data();
  // Each copy returns the position after its last byte, so the digests lie back to back with no
  // header or gap: digest n starts at n * sizeof(crypto::Digest).
  for (const crypto::Digest& one : d) at = std::ranges::copy(one, at).out;
  return out;
}

namespace {

// The seal prepared for a signer: every check of sealing, in its order, then the manifest.
std::expected<file::PreparedSeal, types::OrsenaError> prepared_for(
    core::bytes::View wav, const crypto::PublicKey& signer, std::uint64_t created_unix,
    std::uint32_t counter, std::uint32_t chunk_frames) {
  static const crypto::SecretKey kNoKey;  // never read: the signer signs
  // The signer is passed by address and the key is a static, so both must last as long as the
  // prepared seal may use them. Each caller keeps its public key in a local that outlives the
  // seal.
  auto prepared = file::prepare_seal(wav, {.mode = file::SealMode::Public,
                                           .key = kNoKey,
                                           .key_id = 0,
                                           .created_unix = created_unix,
                                           .counter = counter,
                                           .chunk_frames = chunk_frames,
                                           .signer = &signer});
  if (!prepared) {
    return std::unexpected(types::OrsenaError::file(std::string(file::message(prepared.error()))));
  }
  return *std::move(prepared);
}

}  // namespace

std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_message(
    core::bytes::View wav, core::bytes::View public_key, std::uint64_t created_unix,
    std::uint32_t counter, std::uint32_t chunk_frames) {
  // First half of sealing with an outside signer: returns the bytes to be signed and keeps
  // nothing. seal_with_signature prepares the seal again from its own arguments, so it needs the
  // same recording, key, time, counter and chunk_frames, or the signature will be for a different
  // message. That is why created_unix is a required argument and is not read from the clock.
  auto pk = keys::key32<crypto::PublicKey>(public_key, "public_key");
  if (!pk) return std::unexpected(std::move(pk.error()));
  auto prepared = prepared_for(wav, *pk, created_unix, counter, chunk_frames);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const std::vector<std::uint8_t> message = prepared->to_sign();
  boundary::OwnedBuffer out = boundary::byte_string_buffer(message.size());
  std::ranges::copy(message, boundary::byte_string_body(out).begin());
  return out;
}

std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_with_signature(
    core::bytes::View wav, core::bytes::View public_key, std::uint64_t created_unix,
    std::uint32_t counter, std::uint32_t chunk_frames, core::bytes::View signature) {
  auto pk = keys::key32<crypto::PublicKey>(public_key, "public_key");
  if (!pk) return std::unexpected(std::move(pk.error()));
  // The length must be settled before the copy into sig below, which has a fixed size: a longer
  // signature would be written past its end, and a shorter one would leave zeros in the rest.
  if (signature.size() != crypto::Signature{}.size()) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "signature must be " + std::to_string(crypto::Signature{}.size()) + " bytes, got " +
        std::to_string(signature.size())));
  }
  auto prepared = prepared_for(wav, *pk, created_unix, counter, chunk_frames);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  crypto::Signature sig{};
  std::ranges::copy(signature, sig.begin());
  // The signature has to be accepted before the file is written out. A refusal is reported against
  // the signature argument, as the recording has already passed the checks of prepared_for.
  if (auto signed_ = prepared->sign(sig); !signed_) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "signature: " + std::string(file::message(signed_.error()))));
  }
  // The sealed file is written straight into the buffer handed to the caller, sized from the
  // prepared seal, so no second copy of the recording is made here.
  boundary::OwnedBuffer out = boundary::byte_string_buffer(prepared->size());
  prepared->write_into(boundary::byte_string_body(out));
  return out;
}

namespace {

// The refusal of a file already sealed, in the tool's words, with how this interface's caller
// asks for the replacement.
std::string already_sealed_refusal(const core::policy::ExistingSeal& seal) {
  std::string out = core::policy::already_sealed_text(seal);
  out.append("; SealWith.replace replaces it");
  return out;
}

types::ExistingSeal existing_seal(const core::policy::ExistingSeal& seal) {
  // The text leaves out the hint about SealWith.replace that already_sealed_refusal adds, because
  // here the seal is described to the caller as data and not returned as an error.
  return {.mode = seal.mode, .key_id = seal.key_id, .text = core::policy::already_sealed_text(seal)};
}

core::policy::SealChoice choice(const types::SealWithArg& s, const crypto::SecretKey& key) {
  // The clock is read only for a missing created_unix; an explicit 0 is kept as 0. This runs on
  // every call, so a seal_step without created_unix gets the time of that step.
  return {.mode = s.mode,
          .key = key,
          .key_id = s.key_id,
          .created_unix = s.created_unix.value_or(static_cast<std::uint64_t>(std::time(nullptr))),
          .counter = s.counter,
          .chunk_frames = s.chunk_frames,
          .replace = s.replace};
}

std::expected<crypto::SecretKey, types::OrsenaError> seal_key(const types::SealWithArg& s) {
  return keys::key32<crypto::SecretKey>(s.key, "seal.key");
}

}  // namespace

std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_with(core::bytes::View wav,
                                                                   const types::SealWithArg& seal) {
  auto key = seal_key(seal);
  if (!key) return std::unexpected(std::move(key.error()));
  auto sealed = core::policy::seal_recording(wav, choice(seal, *key));
  if (!sealed) return std::unexpected(types::OrsenaError::file(std::move(sealed.error())));
  // A refusal arrives inside a successful result, so it has to be tested separately from the error
  // above, and before sealed->sealed is used. It is turned into a file error here.
  if (sealed->refused) {
    return std::unexpected(types::OrsenaError::file(already_sealed_refusal(*sealed->refused)));
  }
  boundary::OwnedBuffer out = boundary::byte_string_buffer(sealed->sealed.size());
  std::ranges::copy(sealed->sealed, boundary::byte_string_body(out).begin());
  return out;
}

std::expected<types::SealStep, types::OrsenaError> seal_step(
    std::uint64_t file_size, const std::vector<types::PieceArg>& pieces, core::bytes::View digests,
    const types::SealWithArg& seal) {
  auto key = seal_key(seal);
  if (!key) return std::unexpected(std::move(key.error()));
  std::vector<file::Piece> held;
  held.reserve(pieces.size());
  for (const types::PieceArg& p : pieces) held.push_back({.offset = p.offset, .bytes = p.bytes});
  auto step = core::policy::seal_step(file_size, held, digests, choice(seal, *key));
  if (!step) return std::unexpected(types::OrsenaError::file(std::move(step.error())));
  // A reference, so that the sealed pieces can be moved out of the step and not copied. The other
  // fields are plain values, and step->existing lies outside it and can still be read afterwards.
  file::SealStep& s = step->step;
  types::SealStep out{.status = s.status,
                      .need_offset = s.need.offset,
                      .need_len = s.need.len,
                      .audio_offset = s.audio.offset,
                      .audio_len = s.audio.len,
                      .chunk_size = s.chunk_size,
                      .audio_chunks = s.audio_chunks,
                      .existing = std::nullopt,
                      .key_id = s.header.key_id,
                      .chunk_frames = s.header.chunk_frames,
                      .sealed_size = s.sealed_size,
                      .pieces = std::move(s.sealed)};
  // A seal already in the file does not make this call fail, unlike in seal_with: it is returned
  // beside the status, and the caller decides what to do.
  if (step->existing) out.existing = existing_seal(*step->existing);
  return out;
}

std::uint32_t key_file_read_bytes() { return static_cast<std::uint32_t>(ckeys::kKeyFileReadBytes); }

// One byte more than read_contacts accepts. A caller that reads up to this many bytes of a longer
// file still ends up over the limit and gets the refusal, where reading exactly the limit would
// pass a cut-off list as a whole one.
std::uint32_t contacts_read_bytes() {
  return static_cast<std::uint32_t>(core::policy::kContactsMostBytes + 1);
}

// The count is capped before it is narrowed. A plain cast would keep only the low 32 bits, so a
// count of 4294967296 would come out as 0; here it comes out as 4294967295.
std::uint32_t piece_chunks(std::uint64_t chunk_size, std::uint64_t piece_bytes) {
  // A count past 2^32 - 1 chunks is no piece anyone reads at once.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(core::crypto::piece_chunks(chunk_size, piece_bytes), UINT32_MAX));
}

types::Text key_id_text(std::uint32_t key_id) { return types::Text{ckeys::key_id_text(key_id)}; }

namespace {

// `text` of `frames` at `sample_rate`, which a recording without a sample rate has none of.
std::expected<types::Text, types::OrsenaError> timed_text(
    std::string (*text)(std::uint64_t, std::uint32_t), std::uint64_t frames,
    std::uint32_t sample_rate) {
  // Tested here once for both seconds_text and clock_text, so the function passed as text is not
  // called with a rate of 0.
  if (sample_rate == 0) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "sample_rate: a recording that declares no sample rate has no times"));
  }
  return types::Text{text(frames, sample_rate)};
}

}  // namespace

std::expected<types::Text, types::OrsenaError> seconds_text(std::uint64_t frames,
                                                            std::uint32_t sample_rate) {
  return timed_text(file::seconds_text, frames, sample_rate);
}

std::expected<types::Text, types::OrsenaError> clock_text(std::uint64_t frames,
                                                          std::uint32_t sample_rate) {
  return timed_text(file::clock_text, frames, sample_rate);
}

types::Text date_text(std::uint64_t unix_seconds) {
  return types::Text{file::date_text(unix_seconds)};
}

namespace {

// A view of the caller's own bytes, with no copy and no check of their encoding, so it must not be
// kept beyond the call.
std::string_view name_of(core::bytes::View file) {
  return {reinterpret_cast<const char*>(file.data()), file.size()};
}

}  // namespace

types::Text json_line(core::bytes::View file, const types::Verification& v) {
  core::policy::JudgedFile judged{v.report, v.verdict};
  if (v.contact) judged.contact = *v.contact;
  if (v.refuted_claim) judged.refuted_claim = *v.refuted_claim;
  // The flag and the stretch are set separately: an excerpt whose place in the original is unknown
  // still counts as an excerpt, with an empty stretch.
  if (v.excerpt) {
    judged.excerpt = true;
    judged.stretch = v.excerpt->stretch;
  }
  return types::Text{core::policy::json_line(name_of(file), judged)};
}

types::Text json_error_line(core::bytes::View file, const std::string& error) {
  return types::Text{core::policy::json_error_line(name_of(file), error)};
}

std::expected<types::ContactLines, types::OrsenaError> read_contacts(core::bytes::View text) {
  // A text of exactly the limit is read; one byte more is refused before any line is parsed.
  if (text.size() > core::policy::kContactsMostBytes) {
    return std::unexpected(types::OrsenaError::invalid_argument(
        "text: " + std::string(core::policy::kContactsTooLarge)));
  }
  auto read = core::policy::read_contacts(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!read) return std::unexpected(types::OrsenaError::invalid_argument(std::move(read.error())));
  types::ContactLines out;
  for (core::policy::ListedContact& c : read->contacts) {
    // A key file's path is handed over as a string, which every binding reads as UTF-8; the tool,
    // which opens it by its bytes, takes any.
    for (std::string_view rest = c.key_file; !rest.empty();) {
      // The second value is the number of bytes the next character takes, and 0 marks bytes that
      // are not UTF-8. A name of one two-byte character and ".key" is passed in steps of 2, 1, 1,
      // 1 and 1. The test for 0 also ends the loop, which would otherwise stop advancing.
      const std::size_t n = core::text::decode_utf8(rest).second;
      if (n == 0) {
        return std::unexpected(types::OrsenaError::invalid_argument(
            "line " + std::to_string(c.line + 1) + ": the key file of " +
            core::text::printable(c.name) + " is named in bytes that are not UTF-8: " +
            core::text::printable(c.key_file)));
      }
      rest.remove_prefix(n);
    }
    // Only the ContactEntry part of the listed contact is moved into the result. The line number
    // is needed for the message above and is left behind.
    out.contacts.push_back(static_cast<ckeys::ContactEntry&&>(std::move(c)));
  }
  return out;
}

std::expected<types::Text, types::OrsenaError> contact_line(const types::ContactLineArg& c) {
  const auto refuse = [](std::string why) {
    return std::unexpected(types::OrsenaError::invalid_argument("contact: " + std::move(why)));
  };
  // A missing key_file becomes an empty string here, so the checks below ask c.key_file and not
  // the entry. An empty path that was given counts as given: it is refused for a speaker, and for
  // a circle it goes on to the test of the written line.
  ckeys::ContactEntry entry{.name = c.name,
                            .kind = c.kind,
                            .public_key = {},
                            .key_file = c.key_file.value_or(""),
                            .key_id = c.key_id,
                            .always_seals = c.always_seals,
                            .strict = c.strict};
  // Fields that do not fit the kind are refused, not dropped, so the line never says less than the
  // caller asked for.
  if (c.kind == types::KeyKind::SpeakerPublicKey) {
    if (!c.public_key) return refuse("a speaker needs its public_key");
    if (c.key_file) return refuse("key_file goes with a circle only");
    if (c.key_id) return refuse("key_id goes with a circle only");
    auto pk = keys::key32<crypto::PublicKey>(*c.public_key, "contact.public_key");
    if (!pk) return std::unexpected(std::move(pk.error()));
    entry.public_key = *pk;
  } else if (c.kind == types::KeyKind::CircleKey) {
    if (!c.key_file) return refuse("a circle needs its key_file");
    if (c.public_key) return refuse("public_key goes with a speaker only");
  } else {
    return refuse("a contact is a speaker (SpeakerPublicKey) or a circle (CircleKey), not a "
                  "speaker's seed");
  }
  // What a line can hold is what the reader takes back: the line is written, then read.
  std::string line = ckeys::contact_line(entry);
  auto again = ckeys::parse_contact_line(line);
  if (!again) return refuse(core::policy::refusal_text(again.error()));
  // Reading back can succeed and still find no contact in the line, or find one that differs in
  // some field. Both are refused, so a line that is returned gives exactly this entry when it is
  // parsed.
  if (!again->has_value() || **again != entry) return refuse("no line holds it as it is");
  return types::Text{std::move(line)};
}

}  // namespace orsena::ffi::ext

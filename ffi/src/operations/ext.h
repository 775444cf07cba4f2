#pragma once
// orsena_ext's operations in ordinary C++: key files, and verification under several keys and
// contacts judged as the tool judges it. Each is the core's one implementation behind the
// boundary's types.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "boundary/buffer.h"
#include "boundary/consumable.h"
#include "bytes/view.h"
#include "types/error.h"
#include "types/ext.h"

namespace orsena::ffi::ext {

[[nodiscard]] std::expected<types::KeyFile, types::OrsenaError> read_key_file(
    core::bytes::View file, types::KeyKind want);

[[nodiscard]] std::expected<types::Text, types::OrsenaError> key_file_text(types::KeyKind kind,
                                                                           core::bytes::View key);

[[nodiscard]] std::expected<types::Verification, types::OrsenaError> verify_with(
    core::bytes::View wav, const types::Keys& keys);

[[nodiscard]] std::expected<types::VerifyStep, types::OrsenaError> verify_step(
    std::uint64_t file_size, const std::vector<types::PieceArg>& pieces, core::bytes::View digests,
    const types::Keys& keys);

// The digests in a byte-string result made of the piece's own storage.
[[nodiscard]] std::expected<boundary::OwnedBuffer, types::OrsenaError> chunk_digests(
    boundary::ConsumableBytes& piece, std::uint64_t chunk_size, std::uint64_t first_chunk);

// verify_with() against a detached seal's file, in place of the file's own seal.
[[nodiscard]] std::expected<types::Verification, types::OrsenaError> verify_detached(
    core::bytes::View wav, core::bytes::View seal, const types::Keys& keys);

// Sealing in public mode with a seed that stays with its keeper: the bytes it signs, then the
// sealed file closed with its signature (checked against the public key first).
[[nodiscard]] std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_message(
    core::bytes::View wav, core::bytes::View public_key, std::uint64_t created_unix,
    std::uint32_t counter, std::uint32_t chunk_frames);
[[nodiscard]] std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_with_signature(
    core::bytes::View wav, core::bytes::View public_key, std::uint64_t created_unix,
    std::uint32_t counter, std::uint32_t chunk_frames, core::bytes::View signature);

// Sealing with the tool's defaults and its already-sealed refusal: the whole file in one buffer,
// or in pieces that the caller reads and writes.
[[nodiscard]] std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_with(
    core::bytes::View wav, const types::SealWithArg& seal);
[[nodiscard]] std::expected<types::SealStep, types::OrsenaError> seal_step(
    std::uint64_t file_size, const std::vector<types::PieceArg>& pieces, core::bytes::View digests,
    const types::SealWithArg& seal);

[[nodiscard]] types::Text key_id_text(std::uint32_t key_id);

// A length, and a time into a recording, as the tool shows them; none at a sample rate of 0.
[[nodiscard]] std::expected<types::Text, types::OrsenaError> seconds_text(
    std::uint64_t frames, std::uint32_t sample_rate);
[[nodiscard]] std::expected<types::Text, types::OrsenaError> clock_text(
    std::uint64_t frames, std::uint32_t sample_rate);
// A declared creation time as the tool shows it.
[[nodiscard]] types::Text date_text(std::uint64_t unix_seconds);

// The JSON line of `orsena verify --json` (core's policy/report_json.h) for the file named
// `file`: of its verification, or of the error that kept it from one.
[[nodiscard]] types::Text json_line(core::bytes::View file, const types::Verification& v);
[[nodiscard]] types::Text json_error_line(core::bytes::View file, const std::string& error);

// The contacts in a contacts file's text, refused as the tool refuses them.
[[nodiscard]] std::expected<types::ContactLines, types::OrsenaError> read_contacts(
    core::bytes::View text);

// How much of a file to read as a key file, and as a contacts file: one byte past the largest.
[[nodiscard]] std::uint32_t key_file_read_bytes();
[[nodiscard]] std::uint32_t contacts_read_bytes();

// How many whole chunks to hash in one call over a piece of about `piece_bytes`.
[[nodiscard]] std::uint32_t piece_chunks(std::uint64_t chunk_size, std::uint64_t piece_bytes);

// The line that holds `contact`.
[[nodiscard]] std::expected<types::Text, types::OrsenaError> contact_line(
    const types::ContactLineArg& contact);

}  // namespace orsena::ffi::ext

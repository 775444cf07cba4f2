/* orsena_ext.h: this project's own interface beside the contract of orsena_ffi.h, in the same
 * library: verification under several keys and contacts, judged as the orsena tool judges it,
 * and the key files the tool writes.
 *
 * Every convention of orsena_ffi.h holds here: values in their wire form inside ByteBuffers,
 * ownership, the call status, the error (an OrsenaError, the same variants). The buffer
 * functions below are the same functions as ffi_orsena_ffi_buffer_*, under this interface's
 * prefix, so a buffer of either may go to the other. A caller checks the contract version and
 * the checksums of this interface as it does those of orsena_ffi.
 *
 * The records (wire order; docs/interface-records.md has the form of each type):
 *   KeyKind        enumeration: SpeakerSeed, SpeakerPublicKey, CircleKey
 *   KeyFile        kind: KeyKind; typed: boolean; key: byte string; key_id: u32
 *   CircleKey      key: byte string; key_id: u32
 *   ContactKey     name: string; public_key: optional byte string; circle_key: optional byte
 *                  string; key_id: optional u32; always_seals: boolean; strict: boolean
 *   Keys           circle_keys: list of CircleKey; pinned_public_keys: list of byte string;
 *                  contacts: list of ContactKey; always_seals: boolean; strict: boolean;
 *                  claimed: optional string
 *   ModifiedRange  first_chunk, last_chunk: u32; start_frame, end_frame, start_ms, end_ms: u64
 *   ReasonWords    reason: string; mode: optional string; pinned: optional boolean; text: string
 *   Piece          offset: u64; bytes: byte string
 *   StepStatus     enumeration: NeedBytes, NeedDigests, BadDigests, Done
 *   VerifyStep     status: StepStatus; need_offset, need_len, audio_offset, audio_len,
 *                  chunk_size, audio_chunks, first_index: u64; verification: optional
 *                  Verification
 *   ExcerptPlace   first_chunk, n_chunks, of_chunks: u32; start_frame, end_frame, of_frames: u64
 *   Excerpt        place: optional ExcerptPlace; start_ms, end_ms, of_ms: optional u64;
 *                  modified_ranges: list of ModifiedRange (in the original's chunks and times)
 *   SealMode       enumeration: Circle, Public (as orsena_ffi's)
 *   SealWith       mode: SealMode; key: byte string; key_id: optional u32; created_unix:
 *                  optional u64; counter: u32; chunk_frames: optional u32; replace: boolean
 *   ExistingSeal   mode: optional string; key_id: optional u32; text: string
 *   SealStatus     enumeration: NeedBytes, AlreadySealed, NeedDigests, BadDigests, Done
 *   SealedPiece    at, len: u64; copy_from: optional u64; bytes: byte string
 *   SealStep       status: SealStatus; need_offset, need_len, audio_offset, audio_len,
 *                  chunk_size, audio_chunks: u64; existing: optional ExistingSeal; key_id,
 *                  chunk_frames: u32; sealed_size: u64; pieces: list of SealedPiece
 *   ContactLine    name: string; kind: KeyKind; public_key: optional byte string; key_file:
 *                  optional string; key_id: optional u32; always_seals: boolean; strict: boolean
 *   Verification   report: Report (as orsena_ffi's); verdict: Verdict; contact: optional
 *                  string; sealed_by: list of string; refuted_claim: optional string;
 *                  modified_ranges: list of ModifiedRange; excerpt: optional Excerpt
 */
#ifndef ORSENA_EXT_H
#define ORSENA_EXT_H

#include "orsena_ffi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- contract version and checksums ---- */

ORSENA_FFI_EXPORT uint32_t ffi_orsena_ext_contract_version(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_chunk_digests(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_clock_text(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_contact_line(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_contacts_read_bytes(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_date_text(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_key_file_read_bytes(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_key_file_text(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_key_id_text(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_json_line(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_json_error_line(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_piece_chunks(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_read_contacts(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_read_key_file(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_reason_words(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_seal_message(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_seal_step(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_seconds_text(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_seal_with(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_seal_with_signature(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_verify_detached(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_verify_step(void);
ORSENA_FFI_EXPORT uint16_t bind_orsena_ext_checksum_func_verify_with(void);

/* ---- buffers: the same as ffi_orsena_ffi_buffer_* ---- */

ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ext_buffer_alloc(uint64_t size, CallStatus* status);
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ext_buffer_from_bytes(BorrowedBytes bytes,
                                                              CallStatus* status);
ORSENA_FFI_EXPORT ByteBuffer ffi_orsena_ext_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                           CallStatus* status);
ORSENA_FFI_EXPORT void ffi_orsena_ext_buffer_free(ByteBuffer buf, CallStatus* status);

/* ---- operations ---- */

/* bind_orsena_ext_fn_func_key_file_text: the text (a string) of a key file of `kind` (KeyKind)
 * holding `key` (a 32-byte byte string), as orsena keygen writes it. `key` is wiped before it is
 * released. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_key_file_text(ByteBuffer kind,
                                                                   ByteBuffer key,
                                                                   CallStatus* status);

/* bind_orsena_ext_fn_func_read_key_file: the KeyFile in `file` (a byte string: the file's bytes,
 * or its first 257), which must hold a key of kind `want` (KeyKind). `file` is wiped before it is
 * released; the result holds the key, so wipe it before freeing it. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_read_key_file(ByteBuffer file,
                                                                   ByteBuffer want,
                                                                   CallStatus* status);

/* bind_orsena_ext_fn_func_reason_words: the rows (a list of ReasonWords) of what each reason means,
 * in the words the tool shows a person; the first row whose reason, mode and pin fit a report is
 * the one to show. Cannot fail but for an internal failure. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_reason_words(CallStatus* status);

/* bind_orsena_ext_fn_func_seal_message: what the speaker whose public key is `public_key` (32
 * bytes) signs to seal `wav` in public mode with a seed kept elsewhere: the manifest's bytes (a
 * byte string). bind_orsena_ext_fn_func_seal_with_signature, given the same arguments and the
 * keeper's 64-byte Ed25519 signature over them, returns the sealed file (a byte string), the
 * same bytes sealing with the seed gives; a signature that does not verify under `public_key`
 * is refused (code 1, InvalidArgument). */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_seal_message(ByteBuffer wav,
                                                                  ByteBuffer public_key,
                                                                  uint64_t created_unix,
                                                                  uint32_t counter,
                                                                  uint32_t chunk_frames,
                                                                  CallStatus* status);
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_seal_with_signature(
    ByteBuffer wav, ByteBuffer public_key, uint64_t created_unix, uint32_t counter,
    uint32_t chunk_frames, ByteBuffer signature, CallStatus* status);

/* bind_orsena_ext_fn_func_verify_detached: the Verification of `wav` (a byte string) against the
 * detached seal `seal` (a byte string: the file orsena seal --detached writes), in place of any
 * seal the file carries, under `keys` (Keys), which is wiped before it is released. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_verify_detached(ByteBuffer wav,
                                                                     ByteBuffer seal,
                                                                     ByteBuffer keys,
                                                                     CallStatus* status);

/* bind_orsena_ext_fn_func_verify_step: one step (a VerifyStep) of verifying a recording of
 * `file_size` bytes that the caller holds in `pieces` (a list of Piece), never whole: it asks for
 * more bytes (NeedBytes), then for the audio's digests (NeedDigests), which the caller makes with
 * bind_orsena_ext_fn_func_chunk_digests and passes in `digests` (a byte string, 32 bytes a chunk,
 * in chunk order; empty before; each piece's `first_chunk` is the step's first_index, 0 but for
 * an excerpt, plus the piece's first chunk in the audio), then gives the Verification (Done).
 * Nothing is kept between steps. `keys` is wiped before it is released. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_verify_step(uint64_t file_size,
                                                                 ByteBuffer pieces,
                                                                 ByteBuffer digests,
                                                                 ByteBuffer keys,
                                                                 CallStatus* status);

/* bind_orsena_ext_fn_func_chunk_digests: the digests (a byte string, 32 bytes each) of the chunks
 * of `piece` (a byte string), which holds the audio's chunks of `chunk_size` bytes from chunk
 * `first_chunk` on, whole but for the audio's last. Any thread, any order. The result is made
 * of the piece's own storage (its capacity kept), so a caller may fill it again for the next
 * piece instead of allocating one. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_chunk_digests(ByteBuffer piece,
                                                                   uint64_t chunk_size,
                                                                   uint64_t first_chunk,
                                                                   CallStatus* status);

/* bind_orsena_ext_fn_func_verify_with: the Verification of `wav` (a byte string) under `keys`
 * (Keys), which is wiped before it is released. An excerpt (a file with no seal chunk and an
 * excerpt's proof chunk, ORSX) is checked against the seal of the recording it was cut from, and
 * its Verification's `excerpt` says where it lies in it. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_verify_with(ByteBuffer wav, ByteBuffer keys,
                                                                 CallStatus* status);

/* bind_orsena_ext_fn_func_seal_with: `wav` (a byte string) sealed as `orsena seal` seals it, under
 * `seal` (SealWith, wiped before it is released), with the tool's defaults for what it leaves
 * absent; a file already sealed is refused (File), naming that seal's mode and key id, unless
 * `replace`. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_seal_with(ByteBuffer wav, ByteBuffer seal,
                                                               CallStatus* status);

/* bind_orsena_ext_fn_func_seal_step: one step (a SealStep) of sealing a recording of `file_size`
 * bytes that the caller holds in `pieces` (a list of Piece), never whole: it asks for bytes
 * (NeedBytes), refuses a file already sealed (AlreadySealed) unless `seal.replace`, asks for the
 * audio's digests (NeedDigests; see chunk_digests), and with them (`digests`, a byte string)
 * gives the sealed file as pieces (Done): bytes to write, or stretches of the input to copy. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_seal_step(uint64_t file_size,
                                                               ByteBuffer pieces,
                                                               ByteBuffer digests,
                                                               ByteBuffer seal,
                                                               CallStatus* status);

/* bind_orsena_ext_fn_func_key_id_text: a key id (a string) as the tool shows it,
 * "0x3d054a7e (1023756926)". */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_key_id_text(uint32_t key_id,
                                                                 CallStatus* status);

/* bind_orsena_ext_fn_func_json_line: the line (a string) that `orsena verify --json` writes for
 * the file named `file` (a byte string, the name's bytes) and its `verification` (a
 * Verification, as verify_with gives it), without its line feed. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_json_line(ByteBuffer file,
                                                               ByteBuffer verification,
                                                               CallStatus* status);

/* bind_orsena_ext_fn_func_read_contacts: the contacts (a list of ContactLine, in the order of
 * their lines) in `text` (a byte string: a contacts file's bytes, at most 1 MiB), refused as
 * orsena verify refuses the file, the words naming the line. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_read_contacts(ByteBuffer text,
                                                                   CallStatus* status);

/* bind_orsena_ext_fn_func_contact_line: the line (a string, without its line feed) of a contacts
 * file that holds `contact` (ContactLine), which read_contacts reads back as the same contact. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_contact_line(ByteBuffer contact,
                                                                  CallStatus* status);

/* bind_orsena_ext_fn_func_json_error_line: the line (a string) that `orsena verify --json` writes
 * for the file named `file` (a byte string) that could not be verified, `error` (a string) being
 * why, without its line feed. */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_json_error_line(ByteBuffer file,
                                                                     ByteBuffer error,
                                                                     CallStatus* status);

/* bind_orsena_ext_fn_func_key_file_read_bytes, bind_orsena_ext_fn_func_contacts_read_bytes: how
 * many bytes of a file to read as a key file or as a contacts file, one more than the longest
 * that read_key_file or read_contacts takes, so that a longer file is refused without reading it
 * to its end. */
ORSENA_FFI_EXPORT uint32_t bind_orsena_ext_fn_func_key_file_read_bytes(CallStatus* status);
ORSENA_FFI_EXPORT uint32_t bind_orsena_ext_fn_func_contacts_read_bytes(CallStatus* status);

/* bind_orsena_ext_fn_func_seconds_text: a length of `frames` at `sample_rate` (a string) as the
 * tool shows it, "1.001 s"; a sample rate of 0 is refused (InvalidArgument). */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_seconds_text(uint64_t frames,
                                                                  uint32_t sample_rate,
                                                                  CallStatus* status);

/* bind_orsena_ext_fn_func_clock_text: a time `frames` into a recording at `sample_rate` (a
 * string) as the tool shows where a range or an excerpt lies, "m:ss.mmm" or "h:mm:ss.mmm"; a
 * sample rate of 0 is refused (InvalidArgument). */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_clock_text(uint64_t frames,
                                                                uint32_t sample_rate,
                                                                CallStatus* status);

/* bind_orsena_ext_fn_func_date_text: a declared creation time (a string) as the tool shows it,
 * "2025-12-18 10:00:00 UTC", or past year 9999 the number with "(not a date)". */
ORSENA_FFI_EXPORT ByteBuffer bind_orsena_ext_fn_func_date_text(uint64_t unix_seconds,
                                                               CallStatus* status);

/* bind_orsena_ext_fn_func_piece_chunks: how many whole chunks of `chunk_size` bytes to hash in
 * one call of chunk_digests over a piece of about `piece_bytes`: a multiple of the chunks the
 * library hashes side by side where the piece holds that many; at least one, at most
 * UINT32_MAX. */
ORSENA_FFI_EXPORT uint32_t bind_orsena_ext_fn_func_piece_chunks(uint64_t chunk_size,
                                                                uint64_t piece_bytes,
                                                                CallStatus* status);

/* ---- interface description records (as in orsena_ffi.h) ---- */

ORSENA_FFI_EXPORT extern const uint8_t BIND_META_NAMESPACE_ORSENA_EXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_CHUNK_DIGESTS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_CLOCK_TEXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_KEY_FILE_TEXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_JSON_ERROR_LINE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_CONTACT_LINE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_CONTACTS_READ_BYTES[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_DATE_TEXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_SECONDS_TEXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_PIECE_CHUNKS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_KEY_FILE_READ_BYTES[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_JSON_LINE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_KEY_ID_TEXT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_READ_CONTACTS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_READ_KEY_FILE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_REASON_WORDS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_SEAL_MESSAGE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_SEAL_STEP[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_SEAL_WITH[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_SEAL_WITH_SIGNATURE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_VERIFY_DETACHED[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_VERIFY_STEP[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_FUNC_VERIFY_WITH[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_CIRCLEKEY[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_CONTACTKEY[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_CONTACTLINE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_EXCERPT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_EXCERPTPLACE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_EXISTINGSEAL[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_KEYFILE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_KEYS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_MODIFIEDRANGE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_PIECE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_REASONWORDS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_REPORT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_SEALEDPIECE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_SEALSTEP[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_SEALWITH[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_VERIFICATION[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_RECORD_VERIFYSTEP[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_KEYKIND[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_SEALCHECK[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_SEALMODE[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_SEALSTATUS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_STEPSTATUS[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ENUM_VERDICT[];
ORSENA_FFI_EXPORT extern const uint8_t BIND_META_ORSENA_EXT_ERROR_ORSENAERROR[];

#ifdef __cplusplus
}
#endif

#endif /* ORSENA_EXT_H */

#pragma once
// The boundary side of sealing and verification: check the key arguments with key32, run the
// core operation, and turn its FileError into OrsenaError::File with the same message.

#include <cstdint>
#include <expected>

#include "boundary/buffer.h"
#include "boundary/consumable.h"
#include "bytes/view.h"
#include "types/enums.h"
#include "types/error.h"
#include "types/records.h"

namespace orsena::ffi::seal {

// The sealed file as a byte-string result: its count, then the file. For a file without a
// seal chunk the result is built in the storage of `wav`, which the call takes, and the audio
// is not copied at all; otherwise it is copied once, into a fresh buffer.
[[nodiscard]] std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_wav(
    boundary::ConsumableBytes& wav, types::SealMode mode, core::bytes::View key,
    std::uint32_t key_id, std::uint64_t created_unix, std::uint32_t counter,
    std::uint32_t chunk_frames);

// The report on `wav` under the keys in `trust`. Reads the audio in place.
[[nodiscard]] std::expected<types::Report, types::OrsenaError> verify_wav(
    core::bytes::View wav, const types::Trust& trust);

}  // namespace orsena::ffi::seal

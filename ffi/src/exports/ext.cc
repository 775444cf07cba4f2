// orsena_ext's exported operations. The key file's bytes and the keys hold secrets: their
// buffers are wiped before release.

#include <vector>

#include "boundary/frame.h"
#include "operations/ext.h"
#include "orsena_ext.h"

using orsena::core::bytes::View;
using orsena::ffi::boundary::arg;
using orsena::ffi::boundary::call;
using orsena::ffi::boundary::ConsumableBytes;
using orsena::ffi::boundary::secret_arg;
namespace ext = orsena::ffi::ext;
namespace types = orsena::ffi::types;

// The lambda receives the decoded arguments in the order of the arg and secret_arg entries that
// follow it, here kind and then key. Keep the two lists in step when a parameter is added or
// moved.
extern "C" ByteBuffer bind_orsena_ext_fn_func_key_file_text(ByteBuffer kind, ByteBuffer key,
                                                            CallStatus* status) {
  return call(
      status, [](types::KeyKind k, View bytes) { return ext::key_file_text(k, bytes); },
      arg<types::KeyKind>("kind", kind), secret_arg<View>("key", key));
}

// The whole file goes through secret_arg, since the key is somewhere in its bytes. `want` only
// names a kind, so its buffer needs no wipe.
extern "C" ByteBuffer bind_orsena_ext_fn_func_read_key_file(ByteBuffer file, ByteBuffer want,
                                                            CallStatus* status) {
  return call(
      status, [](View bytes, types::KeyKind w) { return ext::read_key_file(bytes, w); },
      secret_arg<View>("file", file), arg<types::KeyKind>("want", want));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_verify_with(ByteBuffer wav, ByteBuffer keys,
                                                          CallStatus* status) {
  // `w` points into the wav buffer, which lives until the call ends, so nothing that outlasts the
  // call may keep the view.
  return call(
      status, [](View w, const types::Keys& k) { return ext::verify_with(w, k); },
      arg<View>("wav", wav), secret_arg<types::Keys>("keys", keys));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_reason_words(CallStatus* status) {
  // The default-built value is the whole result: the rows follow from its type, not from an
  // argument, so the lambda has nothing to take.
  return call(status, [] { return types::ReasonWordsRows{}; });
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_verify_step(uint64_t file_size, ByteBuffer pieces,
                                                          ByteBuffer digests, ByteBuffer keys,
                                                          CallStatus* status) {
  // file_size arrives as a plain integer, so the lambda captures it. The three buffers can fail to
  // decode, so they go through the frame, which passes them on decoded.
  return call(
      status,
      [file_size](const std::vector<types::PieceArg>& p, View d, const types::Keys& k) {
        return ext::verify_step(file_size, p, d, k);
      },
      arg<std::vector<types::PieceArg>>("pieces", pieces), arg<View>("digests", digests),
      secret_arg<types::Keys>("keys", keys));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_chunk_digests(ByteBuffer piece, uint64_t chunk_size,
                                                            uint64_t first_chunk,
                                                            CallStatus* status) {
  // ConsumableBytes is handed over by non-const reference, so that the operation can take the
  // piece's buffer over, as seal_wav may do with its wav, where a View could only be read.
  return call(
      status,
      [chunk_size, first_chunk](ConsumableBytes& p) {
        return ext::chunk_digests(p, chunk_size, first_chunk);
      },
      arg<ConsumableBytes>("piece", piece));
}

// Takes no seed: the public key is not secret, so plain arg is enough and no buffer here is wiped.
// seal_with_signature takes the same five values again, with a signature added.
extern "C" ByteBuffer bind_orsena_ext_fn_func_seal_message(ByteBuffer wav, ByteBuffer public_key,
                                                           uint64_t created_unix, uint32_t counter,
                                                           uint32_t chunk_frames,
                                                           CallStatus* status) {
  return call(
      status,
      [=](View w, View pk) { return ext::seal_message(w, pk, created_unix, counter, chunk_frames); },
      arg<View>("wav", wav), arg<View>("public_key", public_key));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_seal_with_signature(
    ByteBuffer wav, ByteBuffer public_key, uint64_t created_unix, uint32_t counter,
    uint32_t chunk_frames, ByteBuffer signature, CallStatus* status) {
  return call(
      status,
      [=](View w, View pk, View sig) {
        // counter and chunk_frames are both uint32_t, so swapping them would still compile. Their
        // order here has to match the parameters of ext::seal_with_signature.
        return ext::seal_with_signature(w, pk, created_unix, counter, chunk_frames, sig);
      },
      arg<View>("wav", wav), arg<View>("public_key", public_key),
      arg<View>("signature", signature));
}

// The seal comes in a buffer of its own, apart from the wav. Like the wav it is decoded as a plain
// view, and only the keys are wiped.
extern "C" ByteBuffer bind_orsena_ext_fn_func_verify_detached(ByteBuffer wav, ByteBuffer seal,
                                                              ByteBuffer keys,
                                                              CallStatus* status) {
  return call(
      status,
      [](View w, View s, const types::Keys& k) { return ext::verify_detached(w, s, k); },
      arg<View>("wav", wav), arg<View>("seal", seal), secret_arg<types::Keys>("keys", keys));
}

// `seal` is a SealWithArg here, not the raw bytes that verify_detached takes under the same name.
// Its buffer is wiped as a whole, so a field added to the type is covered without a change here.
extern "C" ByteBuffer bind_orsena_ext_fn_func_seal_with(ByteBuffer wav, ByteBuffer seal,
                                                        CallStatus* status) {
  return call(
      status, [](View w, const types::SealWithArg& s) { return ext::seal_with(w, s); },
      arg<View>("wav", wav), secret_arg<types::SealWithArg>("seal", seal));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_seal_step(uint64_t file_size, ByteBuffer pieces,
                                                        ByteBuffer digests, ByteBuffer seal,
                                                        CallStatus* status) {
  // Takes its input as verify_step does, with the file size captured and the pieces and digests in
  // the same order. A SealWithArg stands where the keys stood, and its buffer is wiped in the same
  // way.
  return call(
      status,
      [file_size](const std::vector<types::PieceArg>& p, View d, const types::SealWithArg& s) {
        return ext::seal_step(file_size, p, d, s);
      },
      arg<std::vector<types::PieceArg>>("pieces", pieces), arg<View>("digests", digests),
      secret_arg<types::SealWithArg>("seal", seal));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_key_id_text(uint32_t key_id, CallStatus* status) {
  // Only an integer comes in, so there is no argument to decode. The text goes out in a buffer
  // that the caller releases with ffi_orsena_ext_buffer_free.
  return call(status, [key_id] { return ext::key_id_text(key_id); });
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_json_line(ByteBuffer file, ByteBuffer verification,
                                                        CallStatus* status) {
  // `file` is taken as raw bytes, not as a std::string, so this layer asks nothing of its
  // encoding. json_error_line treats its `file` in the same way.
  return call(
      status, [](View f, const types::Verification& v) { return ext::json_line(f, v); },
      arg<View>("file", file), arg<types::Verification>("verification", verification));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_json_error_line(ByteBuffer file, ByteBuffer error,
                                                              CallStatus* status) {
  // Unlike `file`, the error is decoded into a std::string, which owns its characters and does not
  // point into the argument buffer.
  return call(
      status, [](View f, const std::string& e) { return ext::json_error_line(f, e); },
      arg<View>("file", file), arg<std::string>("error", error));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_read_contacts(ByteBuffer text, CallStatus* status) {
  // The text is passed on as undecoded bytes, so whatever is wrong with its content is for
  // ext::read_contacts to judge, not for the frame.
  return call(
      status, [](View t) { return ext::read_contacts(t); }, arg<View>("text", text));
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_contact_line(ByteBuffer contact, CallStatus* status) {
  // The contact is decoded into a ContactLineArg before the lambda runs, so ext::contact_line is
  // reached only with a complete value.
  return call(
      status, [](const types::ContactLineArg& c) { return ext::contact_line(c); },
      arg<types::ContactLineArg>("contact", contact));
}

// The number is returned by value, so the caller has no buffer to free. The same holds for
// contacts_read_bytes and piece_chunks.
extern "C" uint32_t bind_orsena_ext_fn_func_key_file_read_bytes(CallStatus* status) {
  return call(status, [] { return ext::key_file_read_bytes(); });
}

extern "C" uint32_t bind_orsena_ext_fn_func_contacts_read_bytes(CallStatus* status) {
  return call(status, [] { return ext::contacts_read_bytes(); });
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_seconds_text(uint64_t frames, uint32_t sample_rate,
                                                           CallStatus* status) {
  // Both numbers are passed on as they come, 0 included. No range is checked at this level, here
  // or in clock_text.
  return call(status, [frames, sample_rate] { return ext::seconds_text(frames, sample_rate); });
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_clock_text(uint64_t frames, uint32_t sample_rate,
                                                         CallStatus* status) {
  return call(status, [frames, sample_rate] { return ext::clock_text(frames, sample_rate); });
}

extern "C" ByteBuffer bind_orsena_ext_fn_func_date_text(uint64_t unix_seconds, CallStatus* status) {
  return call(status, [unix_seconds] { return ext::date_text(unix_seconds); });
}

extern "C" uint32_t bind_orsena_ext_fn_func_piece_chunks(uint64_t chunk_size, uint64_t piece_bytes,
                                                        CallStatus* status) {
  // Both sizes are uint64_t, so swapping them would still compile: chunk_size comes first in the
  // signature and in the call. The count is returned in 32 bits although both inputs have 64.
  return call(status,
              [chunk_size, piece_bytes] { return ext::piece_chunks(chunk_size, piece_bytes); });
}

// verify_wav through the exported function, as a host calls it, with arbitrary file and trust
// bytes. The input is one byte n, then n bytes of the `trust` buffer (fewer if the input ends),
// then the WAV file, which goes in as a byte string. Invariants: the call reports code 0, 1 or
// 2; every buffer is released (LeakSanitizer watches); a result decodes as a Report whose fields
// agree with each other, and an error as an OrsenaError.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/reader.h"
#include "check.h"
#include "orsena_ffi.h"

namespace {

using orsena::core::bytes::Reader;
using orsena::fuzz::check;
using Bytes = orsena::core::bytes::View;

// Wraps the bytes in a borrowed view and has the library make the buffer. This file never releases
// what comes back: both buffers made here are handed to the verify_wav call as its arguments.
ByteBuffer to_buffer(Bytes bytes) {
  CallStatus status{};
  // The length field is a signed 32-bit count, so the bytes must number less than 2^31.
  const BorrowedBytes borrowed{static_cast<std::int32_t>(bytes.size()), bytes.data()};
  ByteBuffer buf = ffi_orsena_ffi_buffer_from_bytes(borrowed, &status);
  check(status.code == CALL_SUCCESS, "a small buffer can be made");
  return buf;
}

// Uses a CallStatus of its own, so freeing a buffer leaves the status of the call being examined
// untouched.
void release(ByteBuffer buf) {
  CallStatus status{};
  ffi_orsena_ffi_buffer_free(buf, &status);
  check(status.code == CALL_SUCCESS, "a returned buffer can be released");
}

// The decoded form of a Report, read here from its wire form without the library's help.
struct Report {
  std::int32_t check = 0;
  std::string reason;
  std::optional<std::string> mode;
  std::optional<std::uint32_t> key_id;
  std::optional<std::uint64_t> created_unix;
  std::optional<std::uint32_t> counter;
  std::optional<std::uint32_t> chunk_frames;
  std::optional<std::uint32_t> n_chunks;
  bool authenticated = false;
  bool authenticator_valid = false;
  bool content_matches = false;
  std::vector<std::uint32_t> modified_chunks;
  std::optional<std::vector<std::uint8_t>> embedded_public_key;
};

// Failure is sticky: the first bad read clears ok_ and nothing sets it again. A caller can
// therefore read a whole record in a row and test once at the end; values read after a failure
// mean nothing.
class WireReader {
 public:
  explicit WireReader(Bytes b) : r_(b) {}
  bool ok() const { return ok_; }
  // Also demands that no byte is left over, so a record followed by extra bytes does not count as
  // decoded.
  bool done() const { return ok_ && r_.empty(); }

  std::int32_t i32() { return get<std::int32_t>(&Reader::i32be); }
  std::uint32_t u32() { return get<std::uint32_t>(&Reader::u32be); }
  std::uint64_t u64() { return get<std::uint64_t>(&Reader::u64be); }
  std::uint16_t u16() { return get<std::uint16_t>(&Reader::u16be); }
  // One byte, 0 or 1. A 2 returns false like a 0 does, and only ok_ tells the two apart.
  bool boolean() {
    const std::uint8_t b = get<std::uint8_t>(&Reader::u8);
    if (b > 1) ok_ = false;
    return b == 1;
  }
  std::vector<std::uint8_t> bytes() {
    const std::int32_t n = i32();
    // A negative count has to be caught before the cast below, where -1 would become a huge
    // unsigned length.
    if (!ok_ || n < 0) return fail<std::vector<std::uint8_t>>();
    Bytes body;
    if (!r_.bytes(static_cast<std::size_t>(n), &body)) return fail<std::vector<std::uint8_t>>();
    return {body.begin(), body.end()};
  }
  std::string string() {
    const auto b = bytes();
    return {b.begin(), b.end()};
  }
  template <class Read>
  auto optional(Read read) -> std::optional<decltype(read())> {
    // The tag is read as a boolean. ok_ is tested too because a tag of 1 read after an earlier
    // failure still returns true.
    if (!boolean() || !ok_) return std::nullopt;
    return read();
  }

 private:
  template <class T>
  T get(bool (Reader::*read)(T*) noexcept) {
    T v{};
    if (!(r_.*read)(&v)) return fail<T>();
    return v;
  }
  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }

  Reader r_;
  bool ok_ = true;
};

// The buffer carries no field names, so these statements must stay in wire order; leaving one out
// would shift every later field.
std::optional<Report> decode_report(Bytes b) {
  WireReader w(b);
  Report r;
  r.check = w.i32();
  r.reason = w.string();
  r.mode = w.optional([&] { return w.string(); });
  r.key_id = w.optional([&] { return w.u32(); });
  r.created_unix = w.optional([&] { return w.u64(); });
  r.counter = w.optional([&] { return w.u32(); });
  (void)w.u32();  // sample_rate, channels and n_frames: the file's, any value
  (void)w.u16();
  (void)w.u64();
  r.chunk_frames = w.optional([&] { return w.u32(); });
  r.n_chunks = w.optional([&] { return w.u32(); });
  r.authenticated = w.boolean();
  r.authenticator_valid = w.boolean();
  r.content_matches = w.boolean();
  const std::int32_t n = w.i32();
  // Testing ok() on each turn ends the loop at the first short read. Without it, a count of
  // 2,000,000,000 in a short buffer would append that many zeros.
  for (std::int32_t i = 0; w.ok() && i < n; ++i) r.modified_chunks.push_back(w.u32());
  r.embedded_public_key = w.optional([&] { return w.bytes(); });
  // A negative count runs the loop zero times and leaves ok_ set, so it needs its own test here.
  if (!w.done() || n < 0) return std::nullopt;
  return r;
}

struct Reason {
  std::string_view name;
  std::int32_t check;  // wire index: 1 Valid, 2 Invalid, 3 UnknownKey, 4 Absent
};
constexpr std::array<Reason, 9> kReasons = {{
    {"none", 1},
    {"no_manifest", 4},
    {"malformed", 2},
    {"unsupported_version", 2},
    {"bad_authenticator", 2},
    {"bad_signature", 2},
    {"untrusted_key", 3},
    {"format_changed", 2},
    {"modified", 2},
}};

void check_report(const Report& r) {
  const auto reason = std::ranges::find(kReasons, r.reason, &Reason::name);
  check(reason != kReasons.end(), "the reason is one of the nine names");
  check(reason->check == r.check, "the check is the one its reason goes with");

  // Each has_value() adds 0 or 1, so a report with a mode but no key_id sums to between 1 and 5
  // and fails.
  const int present = r.mode.has_value() + r.key_id.has_value() + r.created_unix.has_value() +
                      r.counter.has_value() + r.chunk_frames.has_value() + r.n_chunks.has_value();
  check(present == 0 || present == 6, "manifest fields all present or all absent");
  check(!r.mode || *r.mode == "circle" || *r.mode == "public", "mode is circle or public");
  // An empty optional never equals a string, so an embedded key without a mode fails as well.
  check(!r.embedded_public_key || (r.mode == "public" && r.embedded_public_key->size() == 32),
        "an embedded key only in public mode, 32 bytes");

  // Looks for a neighbouring pair whose left value is not below the right: {1, 3, 3} stops at the
  // two 3s, {1, 3, 5} reaches the end. This rules out duplicates too.
  check(std::ranges::adjacent_find(r.modified_chunks, std::ranges::greater_equal{}) ==
            r.modified_chunks.end(),
        "modified_chunks strictly ascending");
  // The order checked above makes back() the largest index, so one comparison covers the list:
  // with n_chunks 4, the last may be 3 at most.
  check(r.modified_chunks.empty() || (r.n_chunks && r.modified_chunks.back() < *r.n_chunks),
        "modified_chunks below n_chunks");
  check(!r.content_matches || r.modified_chunks.empty(), "matching content has no modified chunk");
  check(!r.authenticated || r.authenticator_valid, "trusted implies genuine");
  check(r.authenticator_valid || (!r.content_matches && r.modified_chunks.empty()),
        "the audio is examined only behind a genuine authenticator");
  // Comparing the two truths checks both directions: Valid without both flags fails, and so do
  // both flags with another check value.
  check((r.check == 1) == (r.authenticated && r.content_matches),
        "Valid exactly when trusted and intact");
}

// Expects a failed call whose code is already known to be 1 or 2, and must run before the error
// buffer is released, since it reads that memory directly.
void check_error(const CallStatus& status) {
  const Bytes b(status.error_buf.data, static_cast<std::size_t>(status.error_buf.len));
  if (status.code == CALL_ERROR) {
    WireReader w(b);
    const std::int32_t variant = w.i32();
    const std::string reason = w.string();
    check(w.done() && (variant == 1 || variant == 2) && !reason.empty(),
          "code 1 carries an OrsenaError");
  } else {
    check(!b.empty(), "code 2 carries a message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes input(data, size);
  // Capping at size - 1 keeps both subspans in range. With n = 200 and 11 input bytes, trust gets
  // 10 and the file is empty.
  const std::size_t trust_len = std::min<std::size_t>(input[0], size - 1);
  const Bytes trust = input.subspan(1, trust_len);
  const Bytes file = input.subspan(1 + trust_len);

  // The file as a byte-string argument: its count, then its bytes.
  std::vector<std::uint8_t> wav_arg;
  // Most significant byte first, so a 258-byte file gets the prefix 00 00 01 02. The shift ends
  // the loop by reaching -8, so it must be signed.
  for (int shift = 24; shift >= 0; shift -= 8) {
    wav_arg.push_back(static_cast<std::uint8_t>(file.size() >> shift));
  }
  wav_arg.insert(wav_arg.end(), file.begin(), file.end());

  // Starts zeroed, which the later check that success leaves the error buffer null depends on. The
  // trust bytes go in with no prefix added, so the input also decides whether they are well
  // formed.
  CallStatus status{};
  const ByteBuffer result =
      bind_orsena_ffi_fn_func_verify_wav(to_buffer(wav_arg), to_buffer(trust), &status);
  check(status.code == CALL_SUCCESS || status.code == CALL_ERROR ||
            status.code == CALL_INTERNAL_ERROR,
        "code 0, 1 or 2");
  if (status.code == CALL_SUCCESS) {
    check(status.error_buf.data == nullptr, "success leaves the error buffer alone");
    // The report copies its strings and vectors out of the result, whose memory must last until
    // decoding is done.
    const auto report = decode_report(Bytes(result.data, static_cast<std::size_t>(result.len)));
    check(report.has_value(), "the result decodes as a Report");
    check_report(*report);
    release(result);
  } else {
    // With the result null, the error buffer is the only one left to release on this path.
    check(result.data == nullptr && result.len == 0, "a failed call returns the null buffer");
    check_error(status);
    release(status.error_buf);
  }
  return 0;
}

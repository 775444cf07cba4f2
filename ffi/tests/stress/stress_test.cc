// Sixteen threads call the exported functions at once on shared inputs, and every answer must
// be the one a single thread got first. The library keeps no state between calls, so any
// difference means two calls touched the same memory; under ThreadSanitizer such a race is
// reported even when the answers happen to agree. Each thread builds its own argument buffers
// from the shared byte arrays: a buffer has one owner.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <latch>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "abi/host.h"
#include "orsena_ffi.h"
#include "stress/fixtures.h"

namespace orsena_test {
namespace {

// Builds one table of calls, some meant to succeed and some to fail, runs it once on a single
// thread to record the answers, then replays it from all threads and compares. Small wrappers turn
// a call's status, result and error buffer into one comparable value and release the returned
// buffers on the way. The inputs are completed first, because the verify cases need files that
// seal_wav itself produced. The cases then hold references into those inputs, which must outlive
// them and stay unchanged while the threads run. Mismatches are gathered per thread and reported
// after joining.
constexpr int kThreads = 16;
constexpr int kRounds = 20;

// Everything a caller can observe of one call: the code, the result (a returned buffer's
// bytes, or an integer result as four big-endian bytes) and the bytes of error_buf.
struct Outcome {
  int code = CALL_SUCCESS;
  Bytes value;
  Bytes error;
  // Compares all three fields, so a call that fails with the right code but different message
  // bytes still counts as a different answer.
  bool operator==(const Outcome&) const = default;
};

// A helper call that cannot fail did; the thread records it as a fault of its case.
struct HelperFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each call starts from success and a null error_buf, so a code or error buffer left by an earlier
// call cannot be taken for its own.
CallStatus fresh() {
  return CallStatus{CALL_SUCCESS, {0, 0, nullptr}};
}

// The bytes of a buffer the library made; the buffer is released.
Bytes drain(ByteBuffer buf) {
  // The bytes are copied out before the free, since data must not be read afterwards. With length
  // 0 the copy is skipped, so a null data pointer is not read, but the buffer still goes to
  // buffer_free.
  Bytes out;
  if (buf.len > 0) out.assign(buf.data, buf.data + buf.len);
  // The free reports into its own status, which leaves the status of the call being drained
  // untouched.
  CallStatus st = fresh();
  ffi_orsena_ffi_buffer_free(buf, &st);
  if (st.code != CALL_SUCCESS) {
    (void)drain(st.error_buf);
    throw HelperFailed("buffer_free refused a buffer the library made");
  }
  return out;
}

// This thread's own argument buffer, copied from shared bytes.
ByteBuffer arg(const Bytes& bytes) {
  // Nothing here frees an argument once it has been passed on, so the called function owns it and
  // a second call needs a second arg.
  CallStatus st = fresh();
  // The length crosses the interface as a signed 32-bit number, so a fixture must stay below 2^31
  // bytes.
  ByteBuffer buf = ffi_orsena_ffi_buffer_from_bytes(
      BorrowedBytes{static_cast<std::int32_t>(bytes.size()), bytes.data()}, &st);
  if (st.code != CALL_SUCCESS) {
    (void)drain(st.error_buf);
    throw HelperFailed("buffer_from_bytes failed");
  }
  return buf;
}

// The failure value is part of the outcome too: a failed call must return 0 or the null
// buffer, which drains to nothing.
Outcome outcome(const CallStatus& st, Bytes value) {
  Outcome o;
  o.code = st.code;
  o.value = std::move(value);
  // error_buf is read and released only after a failure; on success error stays empty.
  if (st.code != CALL_SUCCESS) o.error = drain(st.error_buf);
  return o;
}

Outcome circle_key_id(ByteBuffer key) {
  CallStatus st = fresh();
  // The integer is stored as four big-endian bytes so that it fits the same Outcome as a buffer
  // result; a returned 0 becomes four zero bytes.
  const std::uint32_t id = bind_orsena_ffi_fn_func_circle_key_id(key, &st);
  return outcome(st, be32_bytes(id));
}
Outcome public_key_id(ByteBuffer key) {
  CallStatus st = fresh();
  const std::uint32_t id = bind_orsena_ffi_fn_func_public_key_id(key, &st);
  return outcome(st, be32_bytes(id));
}
Outcome public_key(ByteBuffer seed) {
  CallStatus st = fresh();
  const ByteBuffer out = bind_orsena_ffi_fn_func_public_key(seed, &st);
  // The result is drained whether or not the call succeeded, so buffer_free has to accept the null
  // buffer of a failed call.
  return outcome(st, drain(out));
}
Outcome decide(ByteBuffer check, ByteBuffer contact) {
  CallStatus st = fresh();
  const ByteBuffer out = bind_orsena_ffi_fn_func_decide(check, contact, &st);
  return outcome(st, drain(out));
}

// The integer arguments of seal_wav.
struct SealInts {
  // These defaults are used when the shared files are sealed, and verify_cases reads key_id from
  // here to build a matching trust argument.
  std::uint32_t key_id = 0x0A0B0C0D;
  std::uint64_t created_unix = 1'700'000'000;
  std::uint32_t counter = 7;
  // Splits the 3000-frame mono file into 6 chunks and the 1500-frame stereo file into 3.
  std::uint32_t chunk_frames = 500;
};

Outcome seal_wav(ByteBuffer wav, ByteBuffer mode, ByteBuffer key, SealInts n = {}) {
  CallStatus st = fresh();
  const ByteBuffer out = bind_orsena_ffi_fn_func_seal_wav(wav, mode, key, n.key_id, n.created_unix,
                                                          n.counter, n.chunk_frames, &st);
  return outcome(st, drain(out));
}
Outcome verify_wav(ByteBuffer wav, ByteBuffer trust) {
  CallStatus st = fresh();
  const ByteBuffer out = bind_orsena_ffi_fn_func_verify_wav(wav, trust, &st);
  return outcome(st, drain(out));
}

// run is called many times and by several threads at once, so it must create its argument buffers
// inside the call and only read what it captured.
struct Case {
  std::string name;
  int expect_code;  // guards the fixtures: a case meant to fail must not quietly succeed
  std::function<Outcome()> run;
  Bytes value_start = {};  // for verify_wav: the report's check, so each fixture is what it says
};

// The shared inputs. Threads only read them.
struct Inputs {
  // Keys and seeds already carry their 4-byte count and can go straight to arg. The WAV files are
  // kept as bare bytes, with separate counted forms below.
  Bytes key = byte_string(Bytes(32, 0x5A));
  Bytes short_key = byte_string(Bytes(31, 0x5A));
  Bytes long_key = byte_string(Bytes(33, 0x5A));
  // RFC 8032 TEST 1 seed and public key
  Bytes seed = byte_string(hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  Bytes public_key =
      byte_string(hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  // The count says 32 but 33 bytes follow, so one byte is left over after decoding.
  Bytes key_with_junk = concat({byte_string(Bytes(32, 1)), Bytes{9}});
  // Read as a signed 32-bit count, this is -2^31.
  Bytes negative_count{0x80, 0, 0, 0};
  // 3000 frames of 2 bytes give 6000 audio bytes and a 6044-byte file. Members are initialised in
  // declaration order, so wav must stay above truncated_wav and wav_arg, which copy it.
  Bytes wav = pcm_wav(1, 3000);
  Bytes stereo_wav = pcm_wav(2, 1500, 44100);
  // The RIFF size field holds 6036, which with its 8-byte header means 6044 bytes, but only 6043
  // remain.
  Bytes truncated_wav = Bytes(wav.begin(), wav.end() - 1);  // RIFF size now runs past the end

  // The byte-string arguments, and the sealed files, made single-threaded before the threads run.
  Bytes wav_arg = byte_string(wav);
  Bytes stereo_arg = byte_string(stereo_wav);
  Bytes truncated_arg = byte_string(truncated_wav);
  // These start empty and must be filled before a case that uses them runs.
  Bytes sealed_circle, sealed_public, modified_circle, bad_tag_circle, modified_public;
};

// One byte of `file` changed. Offset 44 is the first audio byte in pcm_wav's layout, which
// sealing keeps.
Bytes flipped(Bytes file, std::size_t at) {
  // file is a copy, so the shared original keeps its bytes. at throws if the offset lies outside
  // the file, and flipping a bit is certain to change the byte.
  file.at(at) ^= 0x01;
  return file;
}

std::vector<Case> buffer_cases(const Inputs& in) {
  return {
      {"contract version and checksums", CALL_SUCCESS,
       [] {
         // The value is 16 bytes: 4 for the version and 2 for each of the six checksums. The
         // numbers themselves are not checked, only that they stay the same.
         Bytes v = be32_bytes(ffi_orsena_ffi_contract_version());
         for (std::uint16_t c :
              {bind_orsena_ffi_checksum_func_circle_key_id(),
               bind_orsena_ffi_checksum_func_decide(), bind_orsena_ffi_checksum_func_public_key(),
               bind_orsena_ffi_checksum_func_public_key_id(),
               bind_orsena_ffi_checksum_func_seal_wav(),
               bind_orsena_ffi_checksum_func_verify_wav()}) {
           put_be(v, c, 2);
         }
         return Outcome{CALL_SUCCESS, v, {}};
       }},
      {"alloc, write, reserve, read back", CALL_SUCCESS,
       [] {
         CallStatus st = fresh();
         ByteBuffer b = ffi_orsena_ffi_buffer_alloc(24, &st);
         if (st.code != CALL_SUCCESS) return outcome(st, {});
         // Fills 20 of the 24 allocated bytes, so length and capacity differ when reserve sees
         // them.
         for (std::uint64_t i = 0; i < 20; ++i) b.data[i] = static_cast<std::uint8_t>(i * 13);
         b.len = 20;
         // reserve takes over the old buffer, so b must be replaced by what it returns.
         b = ffi_orsena_ffi_buffer_reserve(b, 100, &st);
         if (st.code != CALL_SUCCESS) return outcome(st, {});
         Bytes v;
         // Here the capacity is 120, the larger of 48 and 120. It goes in front of the 20 kept
         // bytes, so a change in growth or in content alters the outcome.
         put_be(v, b.capacity, 8);  // max(2 * 24, 20 + 100)
         const Bytes kept = drain(b);
         v.insert(v.end(), kept.begin(), kept.end());
         return outcome(st, v);
       }},
      {"from_bytes copies a shared array", CALL_SUCCESS,
       [&in] {
         return Outcome{CALL_SUCCESS, drain(arg(in.wav)), {}};
       }},
      {"alloc of 2^63 bytes", CALL_INTERNAL_ERROR,
       [] {
         CallStatus st = fresh();
         const ByteBuffer b = ffi_orsena_ffi_buffer_alloc(std::uint64_t{1} << 63, &st);
         return outcome(st, drain(b));
       }},
      {"from_bytes with a negative length", CALL_INTERNAL_ERROR,
       [&in] {
         CallStatus st = fresh();
         const ByteBuffer b =
             ffi_orsena_ffi_buffer_from_bytes(BorrowedBytes{-5, in.wav.data()}, &st);
         return outcome(st, drain(b));
       }},
      {"reserve past 2^63 releases the buffer", CALL_INTERNAL_ERROR,
       [&in] {
         CallStatus st = fresh();
         // The buffer holds 36 bytes, and 36 + (2^64 - 1) wraps to 35 in 64-bit arithmetic, so the
         // request is only refused if the overflow is noticed.
         const ByteBuffer b = ffi_orsena_ffi_buffer_reserve(arg(in.key), ~std::uint64_t{0}, &st);
         return outcome(st, drain(b));
       }},
      {"free of a null buffer with a capacity", CALL_INTERNAL_ERROR,
       [] {
         CallStatus st = fresh();
         ffi_orsena_ffi_buffer_free(ByteBuffer{4, 0, nullptr}, &st);
         return outcome(st, {});
       }},
  };
}

// The expected codes separate two kinds of failure. A value that decodes but has the wrong length
// gives CALL_ERROR, while bytes that do not decode, or an invalid buffer, give
// CALL_INTERNAL_ERROR.
std::vector<Case> key_cases(const Inputs& in) {
  return {
      {"circle_key_id", CALL_SUCCESS, [&in] { return circle_key_id(arg(in.key)); }},
      {"circle_key_id, 31 bytes", CALL_ERROR, [&in] { return circle_key_id(arg(in.short_key)); }},
      {"circle_key_id, junk after the key", CALL_INTERNAL_ERROR,
       [&in] { return circle_key_id(arg(in.key_with_junk)); }},
      {"public_key", CALL_SUCCESS, [&in] { return public_key(arg(in.seed)); }},
      {"public_key, 33 bytes", CALL_ERROR, [&in] { return public_key(arg(in.long_key)); }},
      {"public_key, negative count", CALL_INTERNAL_ERROR,
       [&in] { return public_key(arg(in.negative_count)); }},
      {"public_key, invalid buffer", CALL_INTERNAL_ERROR,
       [] {
         // Written as a literal instead of through arg, because it claims 3 bytes behind a null
         // pointer.
         return public_key(ByteBuffer{0, 3, nullptr});
       }},
      {"public_key_id", CALL_SUCCESS, [&in] { return public_key_id(arg(in.public_key)); }},
      {"public_key_id, 31 bytes", CALL_ERROR, [&in] { return public_key_id(arg(in.short_key)); }},
      {"public_key_id, empty buffer", CALL_INTERNAL_ERROR,
       [] {
         // This is a valid buffer with no content, so the failure comes from decoding: not even
         // the 4-byte count is there.
         return public_key_id(ByteBuffer{0, 0, nullptr});
       }},
  };
}

std::vector<Case> decide_cases() {
  // A check is a four-byte index counted from 1.
  const Bytes absent{0, 0, 0, 4}, valid{0, 0, 0, 1}, unknown{0, 0, 0, 3}, bad_index{0, 0, 0, 0};
  // A contact is a tag byte, then the always_seals and strict flags when the tag is 1.
  const Bytes no_contact{0}, seals{1, 1, 0}, seals_strict{1, 1, 1}, bad_tag{2};
  auto call = [](Bytes check, Bytes contact) {
    // The byte arrays are captured by value because the locals they come from are gone once this
    // function returns.
    return [check, contact] { return decide(arg(check), arg(contact)); };
  };
  return {
      {"decide: absent, always seals", CALL_SUCCESS, call(absent, seals)},
      {"decide: absent, strict", CALL_SUCCESS, call(absent, seals_strict)},
      {"decide: valid, no contact", CALL_SUCCESS, call(valid, no_contact)},
      {"decide: unknown key, always seals", CALL_SUCCESS, call(unknown, seals)},
      {"decide: check index 0", CALL_INTERNAL_ERROR, call(bad_index, seals)},
      {"decide: contact tag 2", CALL_INTERNAL_ERROR, call(absent, bad_tag)},
  };
}

std::vector<Case> seal_cases(const Inputs& in) {
  return {
      {"seal_wav: circle", CALL_SUCCESS,
       [&in] { return seal_wav(arg(in.wav_arg), arg(circle_mode()), arg(in.key)); }},
      {"seal_wav: public, stereo", CALL_SUCCESS,
       [&in] { return seal_wav(arg(in.stereo_arg), arg(public_mode()), arg(in.seed)); }},
      {"seal_wav: a circle-sealed file again, public", CALL_SUCCESS,
       [&in] {
         // sealed_circle is stored without its count, so byte_string puts one back before the file
         // is passed in again.
         return seal_wav(arg(byte_string(in.sealed_circle)), arg(public_mode()), arg(in.seed));
       }},
      {"seal_wav: 31-byte key", CALL_ERROR,
       [&in] { return seal_wav(arg(in.wav_arg), arg(public_mode()), arg(in.short_key)); }},
      {"seal_wav: chunk_frames 0", CALL_ERROR,
       [&in] {
         // Naming only chunk_frames leaves the other integers at their defaults, so the zero is
         // the only thing that can cause the error.
         return seal_wav(arg(in.wav_arg), arg(circle_mode()), arg(in.key),
                         SealInts{.chunk_frames = 0});
       }},
      {"seal_wav: malformed WAV", CALL_ERROR,
       [&in] { return seal_wav(arg(in.truncated_arg), arg(circle_mode()), arg(in.key)); }},
      {"seal_wav: mode index 3", CALL_INTERNAL_ERROR,
       [&in] { return seal_wav(arg(in.wav_arg), arg(mode_arg(3)), arg(in.key)); }},
      {"seal_wav: WAV bytes without their count", CALL_INTERNAL_ERROR,
       [&in] { return seal_wav(arg(in.wav), arg(circle_mode()), arg(in.key)); }},
      {"seal_wav: invalid key buffer", CALL_INTERNAL_ERROR,
       [&in] {
         return seal_wav(arg(in.wav_arg), arg(circle_mode()), ByteBuffer{4, 0, nullptr});
       }},
  };
}

std::vector<Case> verify_cases(const Inputs& in) {
  // The first 4 bytes are the count; they are dropped because trust_arg adds its own.
  const Bytes circle_key = Bytes(in.key.begin() + 4, in.key.end());
  const Bytes pinned = Bytes(in.public_key.begin() + 4, in.public_key.end());
  const std::uint32_t id = SealInts{}.key_id;
  const Bytes circle_trust = trust_arg(circle_key, id, std::nullopt);
  const Bytes pinned_trust = trust_arg(std::nullopt, 0, pinned);
  auto call = [](const Bytes& file, Bytes trust) {
    // file is captured by reference, so call must be given a member of the inputs and not a
    // temporary. trust is copied, which lets callers pass one built on the spot.
    return [&file, trust] { return verify_wav(arg(byte_string(file)), arg(trust)); };
  };
  const Bytes kValid{0, 0, 0, 1}, kInvalid{0, 0, 0, 2}, kUnknownKey{0, 0, 0, 3},
      kAbsent{0, 0, 0, 4};
  return {
      {"verify_wav: circle seal, trusted", CALL_SUCCESS, call(in.sealed_circle, circle_trust),
       kValid},
      {"verify_wav: public seal, pinned", CALL_SUCCESS, call(in.sealed_public, pinned_trust),
       kValid},
      {"verify_wav: public seal, not pinned", CALL_SUCCESS, call(in.sealed_public, circle_trust),
       kUnknownKey},
      {"verify_wav: circle seal, audio changed", CALL_SUCCESS,
       call(in.modified_circle, circle_trust), kInvalid},
      {"verify_wav: circle seal, tag changed", CALL_SUCCESS, call(in.bad_tag_circle, circle_trust),
       kInvalid},
      {"verify_wav: public seal, audio changed", CALL_SUCCESS,
       call(in.modified_public, pinned_trust), kInvalid},
      {"verify_wav: unsealed", CALL_SUCCESS, call(in.wav, pinned_trust), kAbsent},
      {"verify_wav: malformed WAV", CALL_ERROR, call(in.truncated_wav, circle_trust)},
      {"verify_wav: 31-byte circle key", CALL_ERROR,
       call(in.sealed_circle, trust_arg(Bytes(31, 1), id, std::nullopt))},
      {"verify_wav: 33-byte pinned key", CALL_ERROR,
       call(in.sealed_public, trust_arg(std::nullopt, 0, Bytes(33, 1)))},
      {"verify_wav: trust ends after its first field", CALL_INTERNAL_ERROR,
       call(in.sealed_circle, Bytes{0})},
      {"verify_wav: invalid trust buffer", CALL_INTERNAL_ERROR,
       [&in] {
         return verify_wav(arg(byte_string(in.sealed_circle)), ByteBuffer{0, 3, nullptr});
       }},
  };
}

std::vector<Case> all_cases(const Inputs& in) {
  std::vector<Case> cases;
  // The order fixes each case's index, which ties it to its recorded answer. There are 44 cases in
  // all.
  for (auto part :
       {buffer_cases(in), key_cases(in), decide_cases(), seal_cases(in), verify_cases(in)}) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

Outcome run_guarded(const Case& c) {
  try {
    return c.run();
  } catch (const HelperFailed& e) {
    // An exception that left a thread's function would end the whole program. Turned into an
    // Outcome with code -1, the failure is compared and reported like any other answer.
    return Outcome{-1, {}, Bytes(e.what(), e.what() + std::string(e.what()).size())};
  }
}

// The sealed file that a single call gives, as plain bytes (without the result's count).
Bytes sealed(const Bytes& wav_arg, const Bytes& mode, const Bytes& key) {
  const Outcome o = seal_wav(arg(wav_arg), arg(mode), arg(key));
  // EXPECT is used because ASSERT only works in functions that return void; the caller stops the
  // test if the result is empty.
  EXPECT_EQ(o.code, CALL_SUCCESS);
  return o.value.size() < 4 ? Bytes{} : Bytes(o.value.begin() + 4, o.value.end());
}

TEST(Concurrency, SixteenThreadsGetTheSingleThreadedAnswers) {
  Inputs inputs;
  inputs.sealed_circle = sealed(inputs.wav_arg, circle_mode(), inputs.key);
  inputs.sealed_public = sealed(inputs.stereo_arg, public_mode(), inputs.seed);
  ASSERT_FALSE(inputs.sealed_circle.empty());
  ASSERT_FALSE(inputs.sealed_public.empty());
  // Byte 2400 of the audio is the start of frame 1200, and chunk 2 covers frames 1000 to 1499.
  inputs.modified_circle = flipped(inputs.sealed_circle, 44 + 2 * 1200);  // chunk 2
  // Changes the last byte of the file and leaves the audio as it was.
  inputs.bad_tag_circle = flipped(inputs.sealed_circle, inputs.sealed_circle.size() - 1);
  inputs.modified_public = flipped(inputs.sealed_public, 44);  // chunk 0
  const std::vector<Case> cases = all_cases(inputs);

  std::vector<Outcome> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expected.push_back(run_guarded(c));
    // Stops before any thread starts if a case does not end as intended, since a wrong baseline
    // would make the comparison meaningless.
    ASSERT_EQ(expected.back().code, c.expect_code);
    const Bytes& v = expected.back().value;
    // Taking the smaller size keeps the range inside v. A result shorter than value_start then
    // fails the comparison, and an empty value_start matches anything.
    ASSERT_EQ(Bytes(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(v.size(), c.value_start.size()))),
              c.value_start);
  }

  // Each thread walks the cases from its own starting point, so different operations and
  // copies of the same one overlap.
  std::vector<std::set<std::string>> faults(kThreads);
  // The count must equal the number of threads that arrive, or they would wait forever.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Together the threads make 16 * 20 * 44 = 14080 case runs.
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
          // Thread 1 starts at case 7 and thread 7 at 49 % 44 = 5. As 7 and 44 share no factor,
          // the 16 starting points all differ.
          const std::size_t k = (i + static_cast<std::size_t>(t) * 7) % cases.size();
          // Each thread writes only to its own set, so no lock is needed, and a case that fails in
          // several rounds is listed once.
          if (!(run_guarded(cases[k]) == expected[k])) faults[t].insert(cases[k].name);
        }
      }
    });
  }
  // The sets may be read only after every thread has finished.
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& name : faults[t]) ADD_FAILURE() << "thread " << t << ": " << name;
  }
}

}  // namespace
}  // namespace orsena_test

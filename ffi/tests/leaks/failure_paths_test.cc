// An invalid buffer in each argument position of each operation, with buffers that own storage
// in every other position. Nothing here frees an argument: the library releases every buffer it
// is given except the one it refuses, and LeakSanitizer (asan build) fails the run if one is
// left behind. The refused buffers own nothing, so leaving them unreleased is right. The other
// early returns (each argument failing to decode, each OrsenaError, the buffer functions' own
// failures) are the failure tables of the abi tests, which run under the same leak checker.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abi/host.h"
#include "orsena_ffi.h"
#include "stress/fixtures.h"

namespace orsena_test {
namespace {

enum class Op { CircleKeyId, PublicKey, PublicKeyId, Decide, SealWav, VerifyWav };

const char* name_of(Op op) {
  switch (op) {
    case Op::CircleKeyId:
      return "circle_key_id";
    case Op::PublicKey:
      return "public_key";
    case Op::PublicKeyId:
      return "public_key_id";
    case Op::Decide:
      return "decide";
    case Op::SealWav:
      return "seal_wav";
    case Op::VerifyWav:
      return "verify_wav";
  }
  return "?";
}

// One argument: bytes copied into a fresh library buffer, or a buffer value passed as it is.
struct Arg {
  Bytes bytes;
  std::optional<ByteBuffer> as_is;
};
Arg real(Bytes b) {
  return Arg{std::move(b), std::nullopt};
}
Arg as_is(ByteBuffer b) {
  return Arg{{}, b};
}

ByteBuffer make(const Arg& a) {
  return a.as_is ? *a.as_is : to_buffer(a.bytes);
}

// Calls `op`; returns whether its failure value (the null buffer or 0) came back.
bool run(Op op, const std::vector<Arg>& args, Status& st) {
  switch (op) {
    case Op::CircleKeyId:
      return bind_orsena_ffi_fn_func_circle_key_id(make(args.at(0)), st.out()) == 0;
    case Op::PublicKey:
      return is_null(bind_orsena_ffi_fn_func_public_key(make(args.at(0)), st.out()));
    case Op::PublicKeyId:
      return bind_orsena_ffi_fn_func_public_key_id(make(args.at(0)), st.out()) == 0;
    case Op::Decide: {
      // Made in parameter order, so a failing to_buffer does not strand the other.
      const ByteBuffer check = make(args.at(0));
      const ByteBuffer contact = make(args.at(1));
      return is_null(bind_orsena_ffi_fn_func_decide(check, contact, st.out()));
    }
    case Op::SealWav: {
      const ByteBuffer wav = make(args.at(0));
      const ByteBuffer mode = make(args.at(1));
      const ByteBuffer key = make(args.at(2));
      return is_null(bind_orsena_ffi_fn_func_seal_wav(wav, mode, key, 1, 2, 3, 16, st.out()));
    }
    case Op::VerifyWav: {
      const ByteBuffer wav = make(args.at(0));
      const ByteBuffer trust = make(args.at(1));
      return is_null(bind_orsena_ffi_fn_func_verify_wav(wav, trust, st.out()));
    }
  }
  return false;
}

const Bytes kKey = Bytes(32, 0x11);

// Arguments that decode and pass every check, one list per operation.
std::vector<Arg> good_args(Op op) {
  const Bytes key = byte_string(kKey);
  switch (op) {
    case Op::CircleKeyId:
    case Op::PublicKey:
    case Op::PublicKeyId:
      return {real(key)};
    case Op::Decide:
      return {real({0, 0, 0, 4}), real({1, 1, 0})};
    case Op::SealWav:
      return {real(byte_string(pcm_wav(1, 40))), real(circle_mode()), real(key)};
    case Op::VerifyWav:
      return {real(byte_string(pcm_wav(1, 40))), real(trust_arg(kKey, 0, kKey))};
  }
  return {};
}

// Buffers in the three invalid states, owning no storage. The last points at a static array
// the library must not touch.
std::uint8_t untouchable[1];
struct Invalid {
  const char* rule;
  ByteBuffer buf;
  const char* message_start;
} const kInvalid[] = {
    {"null data with a capacity", {4, 0, nullptr}, "null buffer has a non-zero capacity"},
    {"null data with a length", {0, 3, nullptr}, "null buffer has a non-zero length"},
    {"length over capacity", {1, 2, untouchable}, "buffer length exceeds its capacity"},
};

constexpr Op kOps[] = {Op::CircleKeyId, Op::PublicKey, Op::PublicKeyId,
                       Op::Decide,      Op::SealWav,   Op::VerifyWav};

TEST(FailurePaths, AnInvalidBufferInAnyPositionReleasesTheOtherArguments) {
  for (Op op : kOps) {
    const std::vector<Arg> good = good_args(op);
    for (std::size_t position = 0; position < good.size(); ++position) {
      for (const Invalid& inv : kInvalid) {
        SCOPED_TRACE(std::string(name_of(op)) + ", argument " + std::to_string(position + 1) +
                     ": " + inv.rule);
        std::vector<Arg> args = good;
        args[position] = as_is(inv.buf);
        Status st;
        EXPECT_TRUE(run(op, args, st));
        ASSERT_EQ(st.code(), CALL_INTERNAL_ERROR);
        const std::string m = st.message();
        EXPECT_EQ(m.rfind(inv.message_start, 0), 0u) << m;
      }
    }
  }
}

}  // namespace
}  // namespace orsena_test

// The early returns of the exported operations, with buffers that own storage in every other
// argument position. Nothing here frees an argument: the library releases every buffer it is
// given, except one it refuses as invalid, and LeakSanitizer (asan build) fails the run if a
// buffer is left behind on any of these paths. The invalid buffers own nothing, so leaving them
// unreleased is right.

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

enum class Op { CircleKeyId, PublicKey, PublicKeyId, Decide };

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
  }
  return false;
}

// Arguments that decode and pass every check, one list per operation.
std::vector<Arg> good_args(Op op) {
  const Bytes key = byte_string(Bytes(32, 0x11));
  switch (op) {
    case Op::CircleKeyId:
    case Op::PublicKey:
    case Op::PublicKeyId:
      return {real(key)};
    case Op::Decide:
      return {real({0, 0, 0, 4}), real({1, 1, 0})};
  }
  return {};
}

struct Row {
  std::string rule;
  Op op;
  std::vector<Arg> args;
  int code;
  int variant;  // of the OrsenaError, for code 1
  std::string message_start;
};

void check_row(const Row& r) {
  SCOPED_TRACE(std::string(name_of(r.op)) + ": " + r.rule);
  Status st;
  EXPECT_TRUE(run(r.op, r.args, st));
  ASSERT_EQ(st.code(), r.code);
  if (r.code == CALL_ERROR) {
    const HostError e = st.error();
    EXPECT_EQ(e.variant, r.variant);
    EXPECT_EQ(e.reason.rfind(r.message_start, 0), 0u) << e.reason;
  } else {
    const std::string m = st.message();
    EXPECT_EQ(m.rfind(r.message_start, 0), 0u) << m;
  }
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

constexpr Op kOps[] = {Op::CircleKeyId, Op::PublicKey, Op::PublicKeyId, Op::Decide};

TEST(FailurePaths, AnInvalidBufferInAnyPositionReleasesTheOtherArguments) {
  for (Op op : kOps) {
    const std::vector<Arg> good = good_args(op);
    for (std::size_t position = 0; position < good.size(); ++position) {
      for (const Invalid& inv : kInvalid) {
        std::vector<Arg> args = good;
        args[position] = as_is(inv.buf);
        check_row({"argument " + std::to_string(position + 1) + ": " + inv.rule, op, args,
                   CALL_INTERNAL_ERROR, 0, inv.message_start});
      }
    }
  }
}

}  // namespace
}  // namespace orsena_test

// The wire decoder on arbitrary argument buffers. The first input byte picks the argument type
// (byte string, SealMode, SealCheck, optional Contact, Trust), the rest is the buffer.
// Invariant: a buffer either decodes, and then its value written back in wire form is exactly
// the buffer (so nothing was left over and every view points into it), or it fails with one of
// the seven decoding messages, a failure that fits the type and the buffer.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "types/enums.h"
#include "types/records.h"
#include "wire/decode.h"

namespace {

using orsena::fuzz::check;
namespace wire = orsena::ffi::wire;
namespace types = orsena::ffi::types;
using Bytes = std::vector<std::uint8_t>;

// The decoding messages as the caller's generated code words them; the variable part follows.
constexpr std::array<std::string_view, 7> kMessages = {
    "not enough bytes remaining in buffer (",
    "junk data left in buffer after lifting (count: ",
    "unexpected byte for Boolean",
    "unexpected tag byte for Option",
    "Invalid SealMode enum value: ",
    "Invalid SealCheck enum value: ",
    "number too small to fit in target type",
};

// The wire form, written here independently of the library's encoder (which writes only
// results).
void put_i32(Bytes& out, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(u >> shift));
}
void put_bytes(Bytes& out, orsena::core::bytes::View b) {
  put_i32(out, static_cast<std::int64_t>(b.size()));
  out.insert(out.end(), b.begin(), b.end());
}
void put_optional_bytes(Bytes& out, const std::optional<orsena::core::bytes::View>& b) {
  out.push_back(b ? 1 : 0);
  if (b) put_bytes(out, *b);
}

Bytes encode(orsena::core::bytes::View v) {
  Bytes out;
  put_bytes(out, v);
  return out;
}
// The wire numbers the variants from 1, in declaration order.
Bytes encode(types::SealMode v) {
  Bytes out;
  put_i32(out, static_cast<std::int64_t>(v) + 1);
  return out;
}
Bytes encode(types::SealCheck v) {
  Bytes out;
  put_i32(out, static_cast<std::int64_t>(v) + 1);
  return out;
}
Bytes encode(const std::optional<types::Contact>& v) {
  Bytes out{static_cast<std::uint8_t>(v ? 1 : 0)};
  if (v) {
    out.push_back(v->always_seals ? 1 : 0);
    out.push_back(v->strict ? 1 : 0);
  }
  return out;
}
Bytes encode(const types::Trust& v) {
  Bytes out;
  put_optional_bytes(out, v.circle_key);
  put_i32(out, v.circle_key_id);
  put_optional_bytes(out, v.pinned_public_key);
  return out;
}

bool inside(orsena::core::bytes::View view, orsena::core::bytes::View whole) {
  return view.empty() ||
         (view.data() >= whole.data() && view.data() + view.size() <= whole.data() + whole.size());
}
void check_views(orsena::core::bytes::View v, orsena::core::bytes::View buf) {
  check(inside(v, buf), "the byte string is a view into the buffer");
}
void check_views(const types::Trust& t, orsena::core::bytes::View buf) {
  check(!t.circle_key || inside(*t.circle_key, buf), "circle_key is a view into the buffer");
  check(!t.pinned_public_key || inside(*t.pinned_public_key, buf),
        "pinned_public_key is a view into the buffer");
}
template <class T>
void check_views(const T&, orsena::core::bytes::View) {}

void check_failure(const wire::Error& e, orsena::core::bytes::View buf, wire::Fault own_enum) {
  const std::string text = wire::message(e);
  check(std::ranges::any_of(kMessages, [&](std::string_view m) { return text.starts_with(m); }),
        "the failure is one of the decoding messages");
  switch (e.fault) {
    case wire::Fault::NotEnoughBytes:
      check((e.needed == 1 || e.needed == 4) && e.size < e.needed && e.size <= buf.size(),
            "a shortfall names fewer bytes than one primitive needs");
      break;
    case wire::Fault::JunkData:
      check(e.size > 0 && e.size < buf.size(), "junk is part of the buffer, after a value");
      break;
    case wire::Fault::BadSealMode:
    case wire::Fault::BadSealCheck:
    case wire::Fault::BadKeyKind:
      check(e.fault == own_enum, "an enumeration fault only for that enumeration");
      break;
    case wire::Fault::BadBoolean:
    case wire::Fault::BadOptionTag:
    case wire::Fault::NegativeCount:
      break;
    case wire::Fault::CountTooLarge:
      check(false, "an encoding fault out of the decoder");
      break;
    case wire::Fault::BadVerdict:
    case wire::Fault::BadReportName:
      check(false, "a Verification's fault out of a decoder of another type");
  }
}

// `own_enum`: the enumeration fault this type may report; CountTooLarge (never a decoding
// fault) for the types without one.
template <class T>
void run(orsena::core::bytes::View buf, wire::Fault own_enum) {
  const auto value = wire::decode<T>(buf);
  if (!value) {
    check_failure(value.error(), buf, own_enum);
    return;
  }
  check_views(*value, buf);
  check(std::ranges::equal(encode(*value), buf), "the value written back is the buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const orsena::core::bytes::View buf(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      run<orsena::core::bytes::View>(buf, wire::Fault::CountTooLarge);
      break;
    case 1:
      run<types::SealMode>(buf, wire::Fault::BadSealMode);
      break;
    case 2:
      run<types::SealCheck>(buf, wire::Fault::BadSealCheck);
      break;
    case 3:
      run<std::optional<types::Contact>>(buf, wire::Fault::CountTooLarge);
      break;
    default:
      run<types::Trust>(buf, wire::Fault::CountTooLarge);
      break;
  }
  return 0;
}

// The fourteen exported description records. Each is a std::array built during compilation from
// interface.h; its bytes are what a binding generator reads from the compiled library.
//
// The public header declares these as `const uint8_t NAME[]`. A std::array<uint8_t, N> has the
// same size, alignment and bytes, which is all the dynamic symbol carries, but the two
// declarations cannot meet in one C++ translation unit, so this file does not include it.

#include <array>
#include <cstdint>

#include "meta/encode.h"
#include "meta/interface.h"

namespace m = orsena::ffi::meta;
namespace i = orsena::ffi::meta::orsena_interface;

#define ORSENA_META_RECORD(symbol, description) \
  extern "C" [[gnu::visibility("default")]] constexpr auto symbol = m::freeze<description>();

ORSENA_META_RECORD(BIND_META_NAMESPACE_ORSENA_FFI, i::kNamespace)

ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_CIRCLE_KEY_ID, i::kCircleKeyId)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_DECIDE, i::kDecide)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY, i::kPublicKey)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_PUBLIC_KEY_ID, i::kPublicKeyId)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_SEAL_WAV, i::kSealWav)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_FUNC_VERIFY_WAV, i::kVerifyWav)

ORSENA_META_RECORD(BIND_META_ORSENA_FFI_RECORD_TRUST, i::kTrust)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_RECORD_CONTACT, i::kContact)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_RECORD_REPORT, i::kReport)

ORSENA_META_RECORD(BIND_META_ORSENA_FFI_ENUM_SEALMODE, i::kSealMode)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_ENUM_SEALCHECK, i::kSealCheck)
ORSENA_META_RECORD(BIND_META_ORSENA_FFI_ENUM_VERDICT, i::kVerdict)

ORSENA_META_RECORD(BIND_META_ORSENA_FFI_ERROR_ORSENAERROR, i::kOrsenaError)

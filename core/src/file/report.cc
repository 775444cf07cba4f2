#include "file/report.h"

#include <array>

namespace orsena::core::file {

namespace {

constexpr std::array<std::string_view, 9> kReasonNames{
    "none",
    "no_manifest",
    "malformed",
    "unsupported_version",
    "bad_authenticator",
    "bad_signature",
    "untrusted_key",
    "format_changed",
    "modified",
};

}  // namespace

std::string_view reason_name(Reason reason) noexcept {
  return kReasonNames[static_cast<std::size_t>(reason)];
}

std::string_view mode_name(SealMode mode) noexcept {
  return mode == SealMode::Circle ? "circle" : "public";
}

}  // namespace orsena::core::file

// orsena verify.

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "args.h"
#include "common.h"
#include "crypto/key_id.h"
#include "file/error.h"
#include "file/manifest.h"
#include "file/verify.h"
#include "io.h"
#include "policy/decide.h"
#include "report_text.h"
#include "verify_one.h"
#include "wav/wav.h"

namespace orsena::cli {

ffi::types::SealCheck to_interface(core::file::SealCheck check) {
  switch (check) {
    case core::file::SealCheck::Valid:
      return ffi::types::SealCheck::Valid;
    case core::file::SealCheck::Invalid:
      return ffi::types::SealCheck::Invalid;
    case core::file::SealCheck::UnknownKey:
      return ffi::types::SealCheck::UnknownKey;
    case core::file::SealCheck::Absent:
      return ffi::types::SealCheck::Absent;
  }
  return ffi::types::SealCheck::Invalid;
}

int exit_for(ffi::types::Verdict verdict) {
  switch (verdict) {
    case ffi::types::Verdict::Verified:
      return kVerified;
    case ffi::types::Verdict::Unsealed:
      return kUnsealed;
    case ffi::types::Verdict::Warning:
    case ffi::types::Verdict::Alert:
      return kAlertOrWarning;
  }
  return kAlertOrWarning;
}

std::expected<Checked, std::string> check_file(std::span<const std::uint8_t> wav,
                                               const Verifier& verifier) {
  // With several pinned keys, pin the one the seal embeds, if it is among them.
  const core::crypto::PublicKey* pin = verifier.pins.empty() ? nullptr : &verifier.pins.front();
  if (verifier.pins.size() > 1) {
    if (auto parsed = core::wav::parse(wav); parsed && parsed->seal) {
      if (auto m = core::file::decode_manifest(*parsed->seal);
          m && m->header.mode == core::file::SealMode::Public) {
        auto it = std::find(verifier.pins.begin(), verifier.pins.end(), m->embedded_public_key);
        if (it != verifier.pins.end()) pin = &*it;
      }
    }
  }
  const core::file::TrustedKeys trust{
      .circle_key = verifier.circle_key ? &*verifier.circle_key : nullptr,
      .circle_key_id = verifier.circle_key_id,
      .pinned_public_key = pin,
  };
  auto report = core::file::verify_wav(wav, trust);
  if (!report) return std::unexpected(std::string(core::file::message(report.error())));
  const auto verdict = ffi::policy::decide(to_interface(report->check), verifier.contact);
  return Checked{std::move(*report), verdict};
}

int verify_command(const std::vector<std::string>& argv) {
  auto args = Args::parse(argv, {.flags = {"--always-seals", "--strict", "--json"},
                                 .options = {"--circle-key", "--key-id", "--pin"}});
  if (!args) return fail("verify", args.error());
  if (args->positional().empty() || (args->has("--key-id") && !args->has("--circle-key"))) {
    return fail("verify",
                "usage: orsena verify FILE.wav... [--circle-key FILE [--key-id N]] [--pin HEX]... "
                "[--always-seals] [--strict] [--json]");
  }
  Verifier verifier;
  if (auto path = args->option("--circle-key")) {
    auto key = read_key_file(*path);
    if (!key) return fail(*path, key.error());
    verifier.circle_key = *key;
    sodium_memzero(key->data(), key->size());
    verifier.circle_key_id = core::crypto::circle_key_id(*verifier.circle_key);
  }
  if (auto text = args->option("--key-id")) {
    auto v = parse_unsigned(*text, std::numeric_limits<std::uint32_t>::max());
    if (!v) return fail("verify", "--key-id must be an unsigned 32-bit number");
    verifier.circle_key_id = static_cast<std::uint32_t>(*v);
  }
  for (const std::string& hex : args->all("--pin")) {
    auto bytes = from_hex(hex);
    if (!bytes || bytes->size() != 32) {
      return fail("verify", "--pin takes a public key of 32 bytes in hex (64 digits)");
    }
    core::crypto::PublicKey pk{};
    std::copy(bytes->begin(), bytes->end(), pk.begin());
    verifier.pins.push_back(pk);
  }
  if (args->flag("--always-seals") || args->flag("--strict")) {
    verifier.contact = ffi::types::Contact{.always_seals = args->flag("--always-seals"),
                                           .strict = args->flag("--strict")};
  }
  const bool json = args->flag("--json");

  // The most serious outcome over all files decides the exit status.
  auto severity = [](int code) {
    switch (code) {
      case kVerified:
        return 0;
      case kUnsealed:
        return 1;
      case kAlertOrWarning:
        return 2;
      default:
        return 3;
    }
  };
  int status = kVerified;
  for (const std::string& path : args->positional()) {
    int code = kUsageOrFileError;
    if (auto input = InputFile::open(path); !input) {
      complain(path, input.error());
    } else if (auto checked = check_file(input->bytes(), verifier); !checked) {
      complain(path, checked.error());
    } else {
      const std::string text =
          json ? render_json(path, checked->report, checked->verdict) + "\n"
               : render_text(path, checked->report, checked->verdict, !verifier.pins.empty());
      std::fputs(text.c_str(), stdout);
      code = exit_for(checked->verdict);
    }
    if (severity(code) > severity(status)) status = code;
  }
  if (verifier.circle_key) sodium_memzero(verifier.circle_key->data(), verifier.circle_key->size());
  return status;
}

}  // namespace orsena::cli

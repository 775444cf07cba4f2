/*
 * Turns OpenSSH public key lines and wire blobs into fixed-size Ed25519 keys and signatures, and a
 * key back into its blob. A line is split into type, base64 and comment; the base64 is decoded,
 * and the type inside the blob must agree with the one on the line before the key bytes are taken
 * out. Keys and signatures share one blob reader that differs only in the body's length. No state
 * is kept between calls.
 */
#include "keys/openssh.h"

#include <sodium.h>

#include <algorithm>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "keys/texts.h"

namespace orsena::core::keys {
namespace {

// Enough of a type name to recognise it in a message.
constexpr std::size_t kTypeShown = 40;

// The next SSH string as text, or nothing.
std::optional<std::string> ssh_string(bytes::Reader& r) {
  bytes::View s;
  if (!r.u32be_prefixed(&s)) return std::nullopt;
  return std::string(s.begin(), s.end());
}

// The string `type` and then one string of exactly N bytes, and nothing after: an Ed25519 key
// or signature blob.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> typed_bytes(bytes::View blob) {
  bytes::Reader r(blob);
  const auto type = ssh_string(r);
  bytes::View body;
  // The tests run left to right: the body is read only once the type matches, and empty() is asked
  // after both strings are taken, so a trailing byte is refused. A key blob is thus exactly 4 + 11
  // + 4 + 32 = 51 bytes, a signature blob 83.
  if (!type || *type != kSshEd25519 || !r.u32be_prefixed(&body) || body.size() != N ||
      !r.empty()) {
    return std::nullopt;
  }
  std::array<std::uint8_t, N> out{};
  std::ranges::copy(body, out.begin());
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view message(SshKeyErrorCode code) noexcept {
  return text::lookup<SshKeyErrorCode>(kSshKeyErrorMessages, code, "not an OpenSSH public key");
}

std::optional<std::string> ssh_key_type(bytes::View blob) {
  bytes::Reader r(blob);
  return ssh_string(r);
}

std::optional<crypto::PublicKey> ssh_ed25519_key(bytes::View blob) {
  return typed_bytes<32>(blob);
}

std::optional<crypto::Signature> ssh_ed25519_signature(bytes::View blob) {
  return typed_bytes<64>(blob);
}

std::vector<std::uint8_t> ssh_ed25519_blob(const crypto::PublicKey& public_key) {
  std::vector<std::uint8_t> blob(4 + kSshEd25519.size() + 4 + public_key.size());
  bytes::Writer w(blob);
  w.u32be(static_cast<std::uint32_t>(kSshEd25519.size()));
  w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(kSshEd25519.data()),
                    kSshEd25519.size()));
  w.u32be(static_cast<std::uint32_t>(public_key.size()));
  w.bytes(public_key);
  return blob;
}

bool looks_like_ssh_public_key(std::string_view text) noexcept {
  return text.starts_with("ssh-") || text.starts_with("ecdsa-") || text.starts_with("sk-");
}

std::expected<SshPublicKey, SshKeyError> parse_ssh_public_key(std::string_view text) {
  // The line feed goes first, so that a carriage return before it is then last and goes too. Only
  // one of each is removed: a second line end is refused below.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(SshKeyError{.code = SshKeyErrorCode::NotALine});
  }
  // Each call consumes its field from `text`, so the order of the calls is the order of the
  // fields; at the end of the text it gives an empty view.
  const auto field = [&text]() {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    const auto end = std::ranges::find_if(text, is_blank);
    const auto n = static_cast<std::size_t>(end - text.begin());
    const std::string_view f = text.substr(0, n);
    text.remove_prefix(n);
    return f;
  };
  SshPublicKey key;
  key.type = std::string(field());
  const std::string_view b64 = field();
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  key.comment = std::string(text);
  if (key.type.empty() || b64.empty()) {
    return std::unexpected(SshKeyError{.code = SshKeyErrorCode::NotALine});
  }
  // Base64 decodes to fewer bytes than it has characters, so this is room enough: 68 characters
  // give a 51-byte blob, and the second resize cuts the rest off.
  key.blob.resize(b64.size());
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium can stop at a foreign character and still return 0, so `end` must
  // also be at the end of the field.
  if (sodium_base642bin(key.blob.data(), key.blob.size(), b64.data(), b64.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return std::unexpected(SshKeyError{.code = SshKeyErrorCode::BadBase64});
  }
  key.blob.resize(len);
  const auto named = ssh_key_type(key.blob);
  if (!named || *named != key.type) {
    return std::unexpected(
        SshKeyError{.code = SshKeyErrorCode::TypeDiffers, .type = key.type.substr(0, kTypeShown)});
  }
  return key;
}

std::expected<crypto::PublicKey, SshKeyError> ssh_ed25519_public_key(std::string_view text) {
  auto key = parse_ssh_public_key(text);
  if (!key) return std::unexpected(key.error());
  // Tested before the blob is read as Ed25519, so that a sound key of another type is reported as
  // NotEd25519, not BadBlob.
  if (key->type != kSshEd25519) {
    return std::unexpected(
        SshKeyError{.code = SshKeyErrorCode::NotEd25519, .type = key->type.substr(0, kTypeShown)});
  }
  auto pk = ssh_ed25519_key(key->blob);
  if (!pk) return std::unexpected(SshKeyError{.code = SshKeyErrorCode::BadBlob});
  return *pk;
}

}  // namespace orsena::core::keys

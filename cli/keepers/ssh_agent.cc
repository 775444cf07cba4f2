// The SSH agent's protocol, spoken over its Unix socket: a request for its identities and a
// sign request, each message a big-endian 32-bit length, a type byte and its fields (SSH
// strings). Answers are read through the core's bounds-checked reader.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "keepers/keeper.h"
#include "keys/key_file.h"
#include "keys/openssh.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "trust/key_files.h"

namespace orsena::cli {
namespace {

namespace keys = core::keys;
using core::bytes::Reader;
using core::bytes::View;

// A request and its answer have neighbouring numbers, 11 with 12 and 13 with 14; kFailure can come
// in place of either answer.
constexpr std::uint8_t kFailure = 5;
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint8_t kSignRequest = 13;
constexpr std::uint8_t kSignResponse = 14;
// OpenSSH's agent drops a connection whose message is longer than 256 KiB; answers are held to
// the same.
constexpr std::size_t kMostMessage = 256 * 1024;

// One key as the agent lists it. Keys that are not Ed25519 are kept too, so that a refusal can
// name them and their types.
struct Identity {
  // Kept byte for byte, because a sign request names the key by sending this blob back.
  std::vector<std::uint8_t> blob;
  std::string type;
  std::string comment;
  // Empty for a key of another type. AgentKeeper dereferences it without a check, so
  // open_ssh_agent has to rule that out first.
  std::optional<core::crypto::PublicKey> ed25519;
};

// Owns a connected socket and carries one exchange at a time: ask() reads the whole answer before
// it returns, so the next request starts at a message boundary. After a failed exchange that
// boundary is no longer known, and the callers here give up with the error.
class Connection {
 public:
  explicit Connection(int fd, std::string where) : fd_(fd), where_(std::move(where)) {}
  // A copy would close the same descriptor a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd_); }

  // The answer's type and body to a request of `type` and `body`.
  std::expected<std::vector<std::uint8_t>, std::string> ask(std::uint8_t type, View body) {
    // Five bytes go before the body: four of length and one of type. The length counts the type
    // and the body but not itself, so the request for identities, with an empty body, is sent as
    // length 1 and the byte 11.
    std::vector<std::uint8_t> message(5 + body.size());
    core::bytes::Writer w(message);
    w.u32be(static_cast<std::uint32_t>(1 + body.size()));
    w.u8(type);
    w.bytes(body);
    if (!send_all(message)) return std::unexpected(lost());
    std::array<std::uint8_t, 4> len_bytes{};
    if (!receive_all(len_bytes)) return std::unexpected(lost());
    const auto len = core::bytes::load_be<std::uint32_t>(len_bytes);
    // Checked before the buffer is allocated, since the 32-bit length could otherwise ask for
    // nearly 4 GiB. A length of 0 would leave no room for the type byte; exactly 262144 still
    // passes.
    if (len == 0 || len > kMostMessage) {
      return std::unexpected("the agent at " + printable(where_) +
                             " answered with a message of " + std::to_string(len) +
                             " bytes, which no agent sends");
    }
    // The type is the first byte of what is returned, and the callers read it from there.
    std::vector<std::uint8_t> answer(len);
    if (!receive_all(answer)) return std::unexpected(lost());
    return answer;
  }

  [[nodiscard]] const std::string& where() const noexcept { return where_; }

 private:
  // With errno_ at 0 the agent closed the connection without a system error, so there is no reason
  // to add.
  std::string lost() const {
    return "lost the connection to the agent at " + printable(where_) +
           (errno_ != 0 ? " (" + std::string(std::strerror(errno_)) + ")" : "");
  }
  bool send_all(View bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to an agent that has gone away into an EPIPE error; the default
      // SIGPIPE would end the process with no message.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Interrupted by a signal before anything was sent, so the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        errno_ = n < 0 ? errno : 0;
        return false;
      }
      // A stream socket may take only part of the bytes; the loop goes on with the rest.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Fills `out` completely or fails. One recv may return less than a message, so a short read is
  // not an error, but the end of the stream before the last byte is.
  bool receive_all(std::span<std::uint8_t> out) {
    while (!out.empty()) {
      const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved at once, since later calls may change errno before lost() words the message. Zero
        // bytes means the agent closed its end.
        errno_ = n < 0 ? errno : 0;
        return false;
      }
      out = out.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd_;
  int errno_ = 0;
  std::string where_;
};

std::expected<std::unique_ptr<Connection>, std::string> connect_agent() {
  const char* sock = std::getenv("SSH_AUTH_SOCK");
  if (sock == nullptr || *sock == '\0') {
    return std::unexpected(std::string(
        "no SSH agent: SSH_AUTH_SOCK is not set (start one with eval \"$(ssh-agent)\" and add "
        "your key with ssh-add)"));
  }
  // Copied, because the string getenv returns may change when the environment does.
  const std::string where = sock;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing NUL, which the memcpy below copies along: where sun_path
  // has 108 bytes, the longest path taken is 107.
  if (where.size() >= sizeof addr.sun_path) {
    return std::unexpected("SSH_AUTH_SOCK names a socket path too long to reach: " +
                           printable(where));
  }
  std::memcpy(addr.sun_path, where.c_str(), where.size() + 1);
  // SOCK_CLOEXEC keeps the agent's connection from passing to programs this process may execute.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("cannot reach the SSH agent: " + std::string(std::strerror(errno)));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept before close(), which may set errno itself.
    const int err = errno;
    ::close(fd);
    return std::unexpected("cannot reach the SSH agent at " + printable(where) + " (SSH_AUTH_SOCK): " +
                           std::strerror(err));
  }
  // From here on the Connection closes the descriptor.
  return std::make_unique<Connection>(fd, where);
}

std::string malformed(const Connection& c, std::string_view what) {
  return "the agent at " + printable(c.where()) + " answered " + std::string(what) +
         " in a form no agent uses";
}

// The answer is a type byte, a count, and for each key two length-prefixed strings, its blob and
// its comment. The keys stay in the agent's order.
std::expected<std::vector<Identity>, std::string> identities(Connection& c) {
  auto answer = c.ask(kRequestIdentities, {});
  if (!answer) return std::unexpected(answer.error());
  Reader r(*answer);
  std::uint8_t type = 0;
  std::uint32_t n = 0;
  if (!r.u8(&type)) return std::unexpected(malformed(c, "the request for its keys"));
  // Tested before the count is read, so that a refusal gets its own message and is not called
  // malformed.
  if (type == kFailure) {
    return std::unexpected("the agent at " + printable(c.where()) + " refused to list its keys");
  }
  if (type != kIdentitiesAnswer || !r.u32be(&n)) {
    return std::unexpected(malformed(c, "the request for its keys"));
  }
  std::vector<Identity> out;
  // The count is the agent's word, so no memory is reserved by it: a count larger than the entries
  // sent ends at the first one that cannot be read.
  for (std::uint32_t i = 0; i < n; ++i) {
    View blob;
    View comment;
    if (!r.u32be_prefixed(&blob) || !r.u32be_prefixed(&comment)) {
      return std::unexpected(malformed(c, "the request for its keys"));
    }
    Identity id;
    // Copied out, because the answer that the views point into is gone when this function returns.
    id.blob.assign(blob.begin(), blob.end());
    id.type = keys::ssh_key_type(blob).value_or("?");
    id.comment.assign(comment.begin(), comment.end());
    id.ed25519 = keys::ssh_ed25519_key(blob);
    out.push_back(std::move(id));
  }
  // Bytes after the last entry mean the count and the entries disagree, so the whole answer is
  // refused.
  if (!r.empty()) return std::unexpected(malformed(c, "the request for its keys"));
  return out;
}

// "its comment" or "its public key" of an identity, for a message.
std::string named(const Identity& id) {
  if (!id.comment.empty()) {
    // Appended, not built with operator+ on a literal, which GCC 12 at -O3 takes for an
    // overlapping copy (-Wrestrict).
    std::string out(1, '"');
    out.append(printable(id.comment));
    out.push_back('"');
    return out;
  }
  return id.ed25519 ? to_hex(*id.ed25519) : "(no comment)";
}

// Signs through the agent, which keeps the private key; this side holds only the connection and
// the chosen identity. It must be built with an identity whose ed25519 is set.
class AgentKeeper final : public Keeper {
 public:
  AgentKeeper(std::unique_ptr<Connection> c, Identity id)
      : c_(std::move(c)), id_(std::move(id)) {}
  [[nodiscard]] const core::crypto::PublicKey& public_key() const noexcept override {
    return *id_.ed25519;
  }
  [[nodiscard]] std::expected<core::crypto::Signature, std::string> sign(View message) override {
    // The key blob and the message, each behind a 4-byte length, and 4 bytes of flags. The writes
    // below must add up to exactly this: a 51-byte blob and a 1000-byte message make 4 + 51 + 4 +
    // 1000 + 4 = 1063.
    const std::size_t body_len = 4 + id_.blob.size() + 4 + message.size() + 4;
    // The 5 bytes are the length and type that ask() puts in front. With a 51-byte blob, the
    // longest message that still fits is 262144 - 5 - 12 - 51 = 262076 bytes.
    if (body_len + 5 > kMostMessage) {
      return std::unexpected("the manifest is too long for an SSH agent to sign (" +
                             std::to_string(message.size()) +
                             " bytes; an agent takes at most 256 KiB): seal with longer chunks "
                             "(--chunk-seconds)");
    }
    std::vector<std::uint8_t> body(body_len);
    core::bytes::Writer w(body);
    w.u32be(static_cast<std::uint32_t>(id_.blob.size()));
    w.bytes(id_.blob);
    w.u32be(static_cast<std::uint32_t>(message.size()));
    w.bytes(message);
    w.u32be(0);  // no flags: an Ed25519 key has one kind of signature
    auto answer = c_->ask(kSignRequest, body);
    if (!answer) return std::unexpected(answer.error());
    Reader r(*answer);
    std::uint8_t type = 0;
    View blob;
    if (!r.u8(&type)) return std::unexpected(malformed(*c_, "the sign request"));
    if (type == kFailure) {
      return std::unexpected("the agent at " + printable(c_->where()) + " refused to sign with " +
                             named(id_) +
                             " (a key added with ssh-add -c needs confirming, a locked agent "
                             "signs nothing, a key on a hardware token may need a touch)");
    }
    // The answer must hold one string and nothing after it; that string is itself a structure,
    // which ssh_ed25519_signature takes apart.
    if (type != kSignResponse || !r.u32be_prefixed(&blob) || !r.empty()) {
      return std::unexpected(malformed(*c_, "the sign request"));
    }
    auto sig = keys::ssh_ed25519_signature(blob);
    if (!sig) return std::unexpected(malformed(*c_, "the sign request"));
    return *sig;
  }

 private:
  std::unique_ptr<Connection> c_;
  Identity id_;
};

// The public key `choice` gives, when it is 64 hex digits or a public key file. A file that
// holds none leaves `choice` a comment, and why it holds none is kept for when no key has that
// comment either.
std::optional<core::crypto::PublicKey> chosen_key(const std::string& choice,
                                                  std::string& not_a_file) {
  // Hex digits win over a file of the same name. A path that does not exist is no error here:
  // nothing is noted, and the caller goes on to compare `choice` with the comments.
  if (auto key = keys::hex_key(choice)) return *key;
  if (::access(choice.c_str(), F_OK) != 0) return std::nullopt;
  auto pk = read_public_key(choice, "--ssh-agent");
  if (!pk) {
    not_a_file = printable(choice) + ": " + pk.error();
    return std::nullopt;
  }
  return *pk;
}

}  // namespace

// Works out what `choice` means, lists the agent's keys and goes on only if exactly one matches.
// An empty choice stands for the agent's single Ed25519 key.
std::expected<std::unique_ptr<Keeper>, std::string> open_ssh_agent(const std::string& choice) {
  std::string not_a_file;
  const std::optional<core::crypto::PublicKey> wanted =
      choice.empty() ? std::nullopt : chosen_key(choice, not_a_file);
  auto c = connect_agent();
  if (!c) return std::unexpected(c.error());
  auto ids = identities(**c);
  if (!ids) return std::unexpected(ids.error());
  const std::string agent = "the agent at " + printable((*c)->where());
  if (ids->empty()) return std::unexpected(agent + " holds no key (add yours with ssh-add)");

  // Points into *ids, which must not grow or shrink until the chosen identity is moved out at the
  // end.
  std::vector<Identity*> matches;
  for (Identity& id : *ids) {
    // A wanted key is compared as an optional, so an identity without an Ed25519 key never equals
    // it. A comment must match exactly and may belong to a key of any type.
    const bool match = wanted ? id.ed25519 == wanted
                              : choice.empty() ? id.ed25519.has_value() : id.comment == choice;
    if (match) matches.push_back(&id);
  }
  if (matches.empty()) {
    if (wanted) {
      return std::unexpected(agent + " does not hold the key " + to_hex(*wanted) +
                             " (add it with ssh-add)");
    }
    // Comes before the message about comments: the file exists, so why it gave no key says more
    // than that no comment matched.
    if (!not_a_file.empty()) return std::unexpected(not_a_file);
    if (!choice.empty()) {
      return std::unexpected(agent + " holds no key with the comment \"" + printable(choice) +
                             "\", nor is there such a public key file");
    }
    // Only an empty choice gets this far, so none of the listed keys is Ed25519 and all their
    // types can be named.
    std::string types;
    for (const Identity& id : *ids) types += (types.empty() ? "" : ", ") + printable(id.type);
    return std::unexpected(agent + " holds no Ed25519 key, only keys of other types (" + types +
                           "): only an Ed25519 key (ssh-keygen -t ed25519) seals recordings");
  }
  // Only a match by comment can fail here, as the other two ways select Ed25519 keys. AgentKeeper
  // relies on this test.
  if (!matches.front()->ed25519) {
    return std::unexpected(agent + "'s key " + named(*matches.front()) + " is " +
                           printable(matches.front()->type) +
                           ": only an Ed25519 key (ssh-keygen -t ed25519) seals recordings");
  }
  if (matches.size() > 1) {
    std::string names;
    for (const Identity* id : matches) names += (names.empty() ? "" : ", ") + named(*id);
    return std::unexpected(agent + " holds " + std::to_string(matches.size()) +
                           " such Ed25519 keys (" + names +
                           "): choose one with --ssh-agent=KEY, its .pub file, public key or "
                           "comment");
  }
  // The connection that listed the keys moves into the keeper and stays open for signing. The
  // identity is moved out of `ids`, which ends with this function.
  return std::make_unique<AgentKeeper>(*std::move(c), std::move(*matches.front()));
}

}  // namespace orsena::cli

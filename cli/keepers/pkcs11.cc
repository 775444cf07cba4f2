// A PKCS#11 token reached as its tools reach it: the module loaded with dlopen (the one given,
// or p11-kit's proxy, which loads the modules p11-kit is configured with), the token and key
// found by an RFC 7512 URI, the user's PIN from a file or the terminal, and the manifest signed
// with CKM_EDDSA. The definitions are p11-kit's PKCS#11 header's.

#include <dlfcn.h>
#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "keepers/keeper.h"
#include "keepers/pkcs11_uri.h"
#include "words/escape.h"
#include "words/numbers.h"

namespace orsena::cli {
namespace {

// Turns a token URI into a Keeper that can sign: open_token() makes a TokenKeeper, and its open()
// loads the module, picks one slot, opens a session, logs in where needed and settles on one key.
// Each step relies on the fields set by the one before, so the order matters: the slot search
// needs the function list, and login and key searches need the session. The handles and flags live
// in the TokenKeeper, whose destructor undoes whatever steps were reached, so a failure part way
// needs no cleanup of its own. Failures travel up as one-line texts, with names from outside
// passed through printable().
constexpr const char* kProxyModule = "p11-kit-proxy.so";

// Looks the code up in a short table of names and falls back to hex for the rest, so a code such
// as 0x54, if not listed, reads "CKR 0x54".
std::string rv_text(CK_RV rv) {
  struct Named {
    CK_RV rv;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
      {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
      {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE"},
      {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID"},
      {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT"},
      {CKR_KEY_FUNCTION_NOT_PERMITTED, "CKR_KEY_FUNCTION_NOT_PERMITTED"},
      {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
      {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
      {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
      {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
      {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED"},
      {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
      {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
  };
  for (const Named& n : kNames) {
    if (n.rv == rv) return n.name;
  }
  // Room enough for the longest case: 6 characters of prefix, 16 hex digits of a 64-bit value and
  // the terminating zero make 23.
  char buf[32];
  std::snprintf(buf, sizeof buf, "CKR 0x%lx", static_cast<unsigned long>(rv));
  return buf;
}

// A fixed-width, space-padded field of a token's description, as text.
template <std::size_t N>
std::string padded(const unsigned char (&field)[N]) {
  // The field has no terminating zero, so its length comes from the array type N. A 32-byte label
  // of "demo" and 28 spaces comes out as "demo", which is what a URI's token= can be compared
  // with; a field of padding alone gives an empty string.
  std::string s(reinterpret_cast<const char*>(field), N);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Wiped when it goes: the PIN.
struct Pin {
  std::string text;
  Pin() = default;
  // A copy would be a second buffer holding the PIN, so the functions below fill a Pin passed by
  // reference instead of returning one.
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  ~Pin() { sodium_memzero(text.data(), text.size()); }
};

// Reads at most 257 bytes, takes the text up to the first line feed, drops one carriage return
// before it, and wipes the stack buffer on both ways out once it has been read into.
std::expected<void, std::string> pin_from_file(const std::string& path, Pin& pin) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(printable(path) + ": " + std::strerror(errno));
  // One byte more than the 256 that pin_from_terminal() takes, so that a longer line can be told
  // from one that just fits.
  std::array<char, 257> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view text(buf.data(), got);
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  // True only when the buffer is full and nothing was cut from it. A PIN of 256 characters and its
  // line feed also fill the 257 bytes, but the text is then 256 long and is accepted; 257 bytes
  // with no line end are refused.
  if (got == buf.size() && text.size() == got) {
    sodium_memzero(buf.data(), buf.size());
    return std::unexpected(printable(path) + ": a PIN file holds the PIN on its first line, and "
                                             "this one is longer than any PIN");
  }
  pin.text.assign(text);
  sodium_memzero(buf.data(), buf.size());
  return {};
}

// Talks to /dev/tty and not to standard input or output, so the prompt works while those are
// redirected or carry data. O_NOCTTY keeps the open from changing the controlling terminal.
std::expected<void, std::string> pin_from_terminal(const std::string& token, Pin& pin) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected("the token " + printable(token) +
                           " needs its PIN, and there is no terminal to ask it on: give "
                           "--pkcs11-pin-file FILE");
  }
  const std::string prompt = "Enter PIN for " + printable(token) + ": ";
  (void)!::write(fd, prompt.data(), prompt.size());
  // Keeps the terminal's settings from before the prompt; they are put back after the loop, and
  // only if they could be read.
  termios old{};
  const bool is_tty = ::tcgetattr(fd, &old) == 0;
  if (is_tty) {
    termios quiet = old;
    // Only the echo goes off. Line editing stays as it was, so in the usual line mode a backspace
    // is handled by the terminal before the PIN is read here.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  char c = 0;
  pin.text.reserve(256);  // never moved while it grows, so no copy of it is left behind
  // The bound matches the reserve above: going past it could make the string reallocate and leave
  // the old buffer unwiped.
  while (pin.text.size() < 256) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
    pin.text += c;
  }
  c = 0;
  if (is_tty) ::tcsetattr(fd, TCSAFLUSH, &old);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  return {};
}

// The module, its session and the key: everything closed again, in order, when it goes.
class TokenKeeper final : public Keeper {
 public:
  TokenKeeper() = default;
  TokenKeeper(const TokenKeeper&) = delete;
  TokenKeeper& operator=(const TokenKeeper&) = delete;
  // The order is fixed: the session is closed before the module is finalized, and dlclose() comes
  // last because f_ points into the loaded module. Each flag is set only once its step has
  // succeeded, so this also suits an object whose open() stopped early.
  ~TokenKeeper() override {
    if (session_open_) f_->C_CloseSession(session_);
    if (initialized_) f_->C_Finalize(nullptr);
    if (module_ != nullptr) ::dlclose(module_);
  }

  [[nodiscard]] const core::crypto::PublicKey& public_key() const noexcept override {
    return public_key_;
  }

  // Needs an open() that went as far as the private key; one made with public_only leaves
  // private_key_ at 0 and serves public_key() alone.
  [[nodiscard]] std::expected<core::crypto::Signature, std::string> sign(
      core::bytes::View message) override {
    // No parameter is given with the mechanism, which for an Ed25519 key means the plain
    // signature, with neither prehash nor context.
    CK_MECHANISM mechanism{CKM_EDDSA, nullptr, 0};
    CK_RV rv = f_->C_SignInit(session_, &mechanism, private_key_);
    if (rv != CKR_OK) return std::unexpected(refused("start signing with CKM_EDDSA", rv));
    core::crypto::Signature sig{};
    // Goes in as the room in sig, 64 bytes, and comes back as the length the token wrote, which is
    // checked below.
    CK_ULONG len = sig.size();
    // C_Sign takes a pointer to non-const data, so it gets a copy and the caller's view stays
    // read-only.
    std::vector<std::uint8_t> data(message.begin(), message.end());
    rv = f_->C_Sign(session_, data.data(), data.size(), sig.data(), &len);
    if (rv != CKR_OK) return std::unexpected(refused("sign", rv));
    if (len != sig.size()) {
      return std::unexpected("the token " + printable(token_) + " gave a signature of " +
                             std::to_string(len) + " bytes, and an Ed25519 signature has 64");
    }
    return sig;
  }

  std::expected<void, std::string> open(const TokenChoice& choice);

 private:
  // Names the token by token_, so it suits only steps that come after find_slot() has set it.
  std::string refused(std::string_view what, CK_RV rv) const {
    std::string out = "the token " + printable(token_) + " refused to " + std::string(what) +
                      " (" + rv_text(rv) + ")";
    if (rv == CKR_PIN_INCORRECT) out += ": wrong PIN";
    if (rv == CKR_MECHANISM_INVALID) out += ": it does not sign Ed25519";
    return out;
  }
  std::expected<void, std::string> load(const std::string& module);
  std::expected<CK_SLOT_ID, std::string> find_slot(const Pkcs11Uri& uri);
  std::expected<void, std::string> log_in(const TokenChoice& choice);
  std::expected<std::vector<CK_OBJECT_HANDLE>, std::string> find(CK_OBJECT_CLASS cls,
                                                                 const Pkcs11Uri& uri);
  std::expected<std::vector<std::uint8_t>, std::string> attribute(CK_OBJECT_HANDLE o,
                                                                  CK_ATTRIBUTE_TYPE type);
  std::expected<void, std::string> take_public_key(CK_OBJECT_HANDLE o);
  std::expected<CK_OBJECT_HANDLE, std::string> one_key(CK_OBJECT_CLASS cls, const Pkcs11Uri& uri,
                                                       const std::string& uri_text);

  void* module_ = nullptr;
  // The module's own table of functions: valid only while module_ stays loaded.
  CK_FUNCTION_LIST_PTR f_ = nullptr;
  // True only if this object's own C_Initialize() succeeded, not if the module was already
  // running.
  bool initialized_ = false;
  bool session_open_ = false;
  CK_SESSION_HANDLE session_ = 0;
  // The flags of the chosen token, as find_slot() read them; log_in() and open() decide by them
  // whether a PIN is needed.
  CK_FLAGS token_flags_ = 0;
  std::string token_;
  std::string module_name_;
  // A handle that belongs to this session, not the key itself: the private key stays in the token.
  CK_OBJECT_HANDLE private_key_ = 0;
  core::crypto::PublicKey public_key_{};
};

// Records the module's name first, since find_slot() uses it in its errors. On failure module_ may
// already be set, and the destructor unloads it.
std::expected<void, std::string> TokenKeeper::load(const std::string& module) {
  module_name_ = module;
  module_ = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected("cannot load the PKCS#11 module " + printable(module) + ": " +
                           printable(why != nullptr ? why : "dlopen failed"));
  }
  auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(module_, "C_GetFunctionList"));
  if (get == nullptr || get(&f_) != CKR_OK || f_ == nullptr) {
    return std::unexpected(printable(module) + " is no PKCS#11 module (no C_GetFunctionList)");
  }
  CK_C_INITIALIZE_ARGS args{};
  // Lets the module use the operating system's own locks, as no mutex functions are supplied in
  // args.
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = f_->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    return std::unexpected("the PKCS#11 module " + printable(module) + " failed to start (" +
                           rv_text(rv) + ")");
  }
  // If some other user in this process had already started the module, it is usable but not ours
  // to stop, and the destructor leaves it running.
  initialized_ = rv == CKR_OK;
  return {};
}

// Succeeds only when exactly one present token fits the URI, then keeps its label and flags for
// the later steps. None or several is an error that lists the labels seen, so the user can correct
// the URI.
std::expected<CK_SLOT_ID, std::string> TokenKeeper::find_slot(const Pkcs11Uri& uri) {
  CK_ULONG n = 0;
  // The first call, with no buffer, asks only for the count; CK_TRUE limits it to slots that hold
  // a token.
  CK_RV rv = f_->C_GetSlotList(CK_TRUE, nullptr, &n);
  std::vector<CK_SLOT_ID> slots(n);
  if (rv == CKR_OK && n > 0) rv = f_->C_GetSlotList(CK_TRUE, slots.data(), &n);
  if (rv != CKR_OK) {
    return std::unexpected("the PKCS#11 module " + printable(module_name_) +
                           " cannot list its tokens (" + rv_text(rv) + ")");
  }
  // The second call may report fewer slots than the first, for instance if a token was pulled out
  // between them.
  slots.resize(n);
  std::vector<std::pair<CK_SLOT_ID, CK_TOKEN_INFO>> matches;
  std::string seen;
  for (const CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    // A slot that cannot be described is passed over, so one bad reader does not hide the other
    // tokens.
    if (f_->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    seen += (seen.empty() ? "\"" : ", \"") + printable(padded(info.label)) + "\"";
    // An attribute that the URI leaves out matches every token; one that it gives must be equal in
    // full.
    const auto differs = [&uri](std::string_view attr, const std::string& have) {
      const auto want = uri.path(attr);
      return want && *want != have;
    };
    if (differs("token", padded(info.label)) ||
        differs("manufacturer", padded(info.manufacturerID)) ||
        differs("model", padded(info.model)) || differs("serial", padded(info.serialNumber)) ||
        differs("slot-id", std::to_string(slot))) {
      continue;
    }
    matches.emplace_back(slot, info);
  }
  if (matches.empty()) {
    return std::unexpected("no token matches " + printable(uri.text) + " in " +
                           printable(module_name_) +
                           (seen.empty() ? std::string(", which has no token")
                                         : ", whose tokens are " + seen));
  }
  if (matches.size() > 1) {
    return std::unexpected(std::to_string(matches.size()) + " tokens match " +
                           printable(uri.text) + " (" + seen + "): name one by token=");
  }
  token_ = padded(matches.front().second.label);
  token_flags_ = matches.front().second.flags;
  return matches.front().first;
}

std::expected<void, std::string> TokenKeeper::log_in(const TokenChoice& choice) {
  // A token that asks for no login never causes a PIN prompt.
  if ((token_flags_ & CKF_LOGIN_REQUIRED) == 0) return {};
  Pin pin;
  CK_RV rv = CKR_OK;
  // A PIN file given by the user wins over the token's own PIN pad, so that unattended use stays
  // possible.
  if ((token_flags_ & CKF_PROTECTED_AUTHENTICATION_PATH) != 0 && !choice.pin_file) {
    // The token's own PIN pad or reader asks for it.
    rv = f_->C_Login(session_, CKU_USER, nullptr, 0);
  } else {
    auto got = choice.pin_file ? pin_from_file(*choice.pin_file, pin)
                               : pin_from_terminal(token_, pin);
    if (!got) return std::unexpected(got.error());
    rv = f_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.text.data()),
                     pin.text.size());
  }
  // Login state is shared by an application's sessions on a token, so one already logged in counts
  // as success.
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    return std::unexpected(refused("log in", rv));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> TokenKeeper::attribute(
    CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) {
  // With a null pointer the token fills in only the length; the second call below then fetches the
  // value into a buffer of that size.
  CK_ATTRIBUTE a{type, nullptr, 0};
  CK_RV rv = f_->C_GetAttributeValue(session_, o, &a, 1);
  // The 4096-byte bound keeps a length reported by the module from deciding how much memory is
  // allocated.
  if (rv != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen > 4096) {
    return std::unexpected("the token " + printable(token_) +
                           " does not show an attribute of the key (" + rv_text(rv) + ")");
  }
  std::vector<std::uint8_t> value(a.ulValueLen);
  a.pValue = value.data();
  rv = f_->C_GetAttributeValue(session_, o, &a, 1);
  if (rv != CKR_OK) return std::unexpected(refused("show an attribute of the key", rv));
  value.resize(a.ulValueLen);
  return value;
}

// Collects the handles of all objects of one class that fit the URI's object and id. Without
// either, each object of that class that the session can see is returned.
std::expected<std::vector<CK_OBJECT_HANDLE>, std::string> TokenKeeper::find(
    CK_OBJECT_CLASS cls, const Pkcs11Uri& uri) {
  std::vector<CK_ATTRIBUTE> want{{CKA_CLASS, &cls, sizeof cls}};
  // The search template holds pointers into label and id, not copies, so both must live until
  // C_FindObjectsInit() has been called.
  const auto label = uri.path("object");
  const auto id = uri.path("id");
  if (label) want.push_back({CKA_LABEL, const_cast<char*>(label->data()), label->size()});
  if (id) want.push_back({CKA_ID, const_cast<char*>(id->data()), id->size()});
  CK_RV rv = f_->C_FindObjectsInit(session_, want.data(), want.size());
  if (rv != CKR_OK) return std::unexpected(refused("search its keys", rv));
  std::vector<CK_OBJECT_HANDLE> found;
  // Handles come in batches of up to 16 until an empty one: 20 matches take three calls, giving
  // 16, 4 and 0.
  for (;;) {
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG n = 0;
    rv = f_->C_FindObjects(session_, batch, 16, &n);
    if (rv != CKR_OK || n == 0) break;
    found.insert(found.end(), batch, batch + n);
  }
  // Ends the search even after an error, because a session allows one search at a time and the
  // next C_FindObjectsInit() would be refused. Its own result is not stored, so rv below is still
  // that of the search.
  f_->C_FindObjectsFinal(session_);
  if (rv != CKR_OK) return std::unexpected(refused("search its keys", rv));
  return found;
}

// Insists on a single match rather than taking the first, so an ambiguous URI cannot pick a key by
// the token's order.
std::expected<CK_OBJECT_HANDLE, std::string> TokenKeeper::one_key(CK_OBJECT_CLASS cls,
                                                                  const Pkcs11Uri& uri,
                                                                  const std::string& uri_text) {
  auto found = find(cls, uri);
  if (!found) return std::unexpected(found.error());
  const char* what = cls == CKO_PRIVATE_KEY ? "private key" : "public key";
  if (found->empty()) {
    return std::unexpected("the token " + printable(token_) + " holds no " + what +
                           " that matches " + printable(uri_text));
  }
  if (found->size() > 1) {
    return std::unexpected(std::to_string(found->size()) + " " + what + "s in the token " +
                           printable(token_) + " match " + printable(uri_text) +
                           ": name one by object= or id=");
  }
  auto type = attribute(found->front(), CKA_KEY_TYPE);
  if (!type) return std::unexpected(type.error());
  // Stays 0 if the attribute has an unexpected size; 0 is not CKK_EC_EDWARDS, so such a key is
  // refused.
  CK_KEY_TYPE key_type = 0;
  if (type->size() == sizeof key_type) std::memcpy(&key_type, type->data(), sizeof key_type);
  if (key_type != CKK_EC_EDWARDS) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(key_type));
    return std::unexpected("the " + std::string(what) + " that matches " + printable(uri_text) +
                           " is of another type (CKA_KEY_TYPE " + buf +
                           "): only an Ed25519 key (CKK_EC_EDWARDS) seals recordings");
  }
  return found->front();
}

// The type check in one_key() lets other Edwards curves through, so the length of the point
// decides here whether the key is Ed25519.
std::expected<void, std::string> TokenKeeper::take_public_key(CK_OBJECT_HANDLE o) {
  auto point = attribute(o, CKA_EC_POINT);
  if (!point) return std::unexpected(point.error());
  // The 32 bytes, as PKCS#11 3.0 has them, or wrapped in a DER OCTET STRING, as most tokens
  // (SoftHSM among them) keep them.
  std::span<const std::uint8_t> bytes(*point);
  // The wrapped form is 34 bytes: tag 0x04, length 32, then the key. A bare 32-byte key never has
  // that size, so its own first bytes cannot be taken for a wrapper.
  if (bytes.size() == 34 && bytes[0] == 0x04 && bytes[1] == 32) bytes = bytes.subspan(2);
  if (bytes.size() != public_key_.size()) {
    return std::unexpected("the token " + printable(token_) + "'s key is no Ed25519 key (its " +
                           std::to_string(point->size()) +
                           "-byte point is not of Ed25519's 32 bytes; an Ed448 key?)");
  }
  std::ranges::copy(bytes, public_key_.begin());
  return {};
}

std::expected<void, std::string> TokenKeeper::open(const TokenChoice& choice) {
  auto uri = parse_pkcs11_uri(choice.uri);
  if (!uri) return std::unexpected(uri.error());
  const std::string module = choice.module            ? *choice.module
                             : uri->query("module-path") ? *uri->query("module-path")
                                                         : kProxyModule;
  if (auto loaded = load(module); !loaded) return loaded;
  auto slot = find_slot(*uri);
  if (!slot) return std::unexpected(slot.error());
  const CK_RV rv = f_->C_OpenSession(*slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_);
  if (rv != CKR_OK) return std::unexpected(refused("open a session", rv));
  // Set only after success, so the destructor never closes a session that was not opened.
  session_open_ = true;

  if (choice.public_only) {
    // Public objects show without a PIN; a token that shows them only after login asks it.
    auto pub = one_key(CKO_PUBLIC_KEY, *uri, uri->text);
    if (!pub && (token_flags_ & CKF_LOGIN_REQUIRED) != 0) {
      if (auto in = log_in(choice); !in) return in;
      pub = one_key(CKO_PUBLIC_KEY, *uri, uri->text);
    }
    if (!pub) return std::unexpected(pub.error());
    return take_public_key(*pub);
  }
  // Tokens commonly hide private objects until the user has logged in, so the search has to follow
  // the login.
  if (auto in = log_in(choice); !in) return in;
  auto priv = one_key(CKO_PRIVATE_KEY, *uri, uri->text);
  if (!priv) return std::unexpected(priv.error());
  private_key_ = *priv;
  // Its public key is the public object of the same id (or, without one, the same label).
  auto id = attribute(private_key_, CKA_ID);
  auto label = attribute(private_key_, CKA_LABEL);
  // A fresh search that carries only the id or label read from the private key; the object= of the
  // user's URI is not reused, as the public object may be labelled differently. With neither id
  // nor label it has no filter, and succeeds only if the token shows a single public key.
  Pkcs11Uri beside;
  if (id && !id->empty()) {
    beside.path_attrs.emplace_back("id", std::string(id->begin(), id->end()));
  } else if (label && !label->empty()) {
    beside.path_attrs.emplace_back("object", std::string(label->begin(), label->end()));
  }
  auto pub = one_key(CKO_PUBLIC_KEY, beside, uri->text);
  if (!pub) {
    return std::unexpected("the token " + printable(token_) +
                           " holds no public key beside its private key that matches " +
                           printable(uri->text) + ", and orsena needs it to write the seal");
  }
  return take_public_key(*pub);
}

}  // namespace

std::expected<std::unique_ptr<Keeper>, std::string> open_token(const TokenChoice& choice) {
  auto keeper = std::make_unique<TokenKeeper>();
  // On failure the keeper is destroyed on return, which closes whatever open() had reached.
  if (auto opened = keeper->open(choice); !opened) return std::unexpected(opened.error());
  return keeper;
}

}  // namespace orsena::cli

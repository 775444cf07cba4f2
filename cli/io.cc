#include "io.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common.h"

namespace orsena::cli {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      permissions_(other.permissions_),
      owned_(std::move(other.owned_)) {
  if (!mapped_) data_ = owned_.data();
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  InputFile tmp(std::move(other));
  std::swap(data_, tmp.data_);
  std::swap(size_, tmp.size_);
  std::swap(mapped_, tmp.mapped_);
  std::swap(permissions_, tmp.permissions_);
  std::swap(owned_, tmp.owned_);
  if (!mapped_) data_ = owned_.data();
  return *this;
}

InputFile::~InputFile() {
  if (mapped_ && size_ > 0) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::expected<InputFile, std::string> InputFile::open(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("is a directory"));
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxWavBytes) {
    return std::unexpected("too large: " + std::to_string(st.st_size) +
                           " bytes, and a WAV file holds at most 4 GiB (" +
                           std::to_string(kMaxWavBytes) + " bytes, the RIFF limit)");
  }
  InputFile file;
  file.permissions_ = static_cast<unsigned>(st.st_mode & 0777);
  if (S_ISREG(st.st_mode)) {
    file.size_ = static_cast<std::size_t>(st.st_size);
    if (file.size_ == 0) return file;
    void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p != MAP_FAILED) {
      file.data_ = static_cast<const std::uint8_t*>(p);
      file.mapped_ = true;
      return file;
    }
  }
  // Pipes and special files: read to the end, which a device may never reach.
  std::vector<std::uint8_t> buf;
  std::array<std::uint8_t, 1 << 16> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    if (buf.size() + static_cast<std::size_t>(n) > kMaxStreamedBytes) {
      return std::unexpected("not a regular file, and longer than the " +
                             std::to_string(kMaxStreamedBytes >> 20) +
                             " MiB read from a pipe or device");
    }
    buf.insert(buf.end(), chunk.data(), chunk.data() + n);
  }
  file.owned_ = std::move(buf);
  file.data_ = file.owned_.data();
  file.size_ = file.owned_.size();
  return file;
}

std::expected<core::crypto::SecretKey, std::string> read_key_file(const std::string& path) {
  constexpr std::size_t kSize = core::crypto::SecretKey::kSize;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("is a directory"));
  auto wrong_size = [](const std::string& held) {
    return std::unexpected("a key file holds exactly 32 bytes, this one holds " + held);
  };
  if (S_ISREG(st.st_mode) && st.st_size != static_cast<off_t>(kSize)) {
    return wrong_size(std::to_string(st.st_size));
  }
  // One byte more than a key tells a longer file, or a device that never ends, from a key.
  std::array<std::uint8_t, kSize + 1> buf{};
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd.get(), buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sodium_memzero(buf.data(), buf.size());
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::expected<core::crypto::SecretKey, std::string> key =
      got == kSize ? std::expected<core::crypto::SecretKey, std::string>(
                         std::in_place, std::span<const std::uint8_t, kSize>(buf.data(), kSize))
                   : wrong_size(got > kSize ? "more" : std::to_string(got));
  sodium_memzero(buf.data(), buf.size());
  if (key && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    warn(path, "other users can access this key file (mode " + std::string(mode) +
                   "); make it private with: chmod 600 " + shell_word(path));
  }
  return key;
}

std::expected<core::crypto::SecretKey, std::string> random_key() {
  std::expected<core::crypto::SecretKey, std::string> key(std::in_place);
  const std::span<std::uint8_t> out = key->writable();
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("no random source: " + errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return key;
}

}  // namespace orsena::cli

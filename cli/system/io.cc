#include "system/io.h"

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>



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

const char* file_kind(mode_t mode) noexcept {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string input_name(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

Recording::Recording(int fd, const struct stat& st, unsigned permissions)
    : fd_(fd), permissions_(permissions), source_(std::make_unique<FileSource>(fd, st)) {}

Recording::Recording(Recording&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      permissions_(other.permissions_),
      source_(std::move(other.source_)) {}

Recording::~Recording() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Recording, std::string> Recording::open(const std::string& path) {
  // Standard input is read through a descriptor of its own, which the recording closes.
  Fd fd(path == kStandardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("is a directory"));
  const auto permissions = static_cast<unsigned>(st.st_mode & 0777);
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxWavBytes) {
      return std::unexpected("too large: " + std::to_string(st.st_size) +
                             " bytes, and a WAV file holds at most 4 GiB (" +
                             std::to_string(kMaxWavBytes) + " bytes, the RIFF limit)");
    }
    return Recording(fd.release(), st, permissions);
  }
  // Pipes and special files cannot be read twice: copy them into memory that can, bounded, as a
  // device may never end.
  Fd copy(::memfd_create("orsena-input", MFD_CLOEXEC));
  if (copy.get() < 0) return std::unexpected(errno_text(errno));
  std::array<std::uint8_t, 1 << 16> chunk{};
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > kMaxStreamedBytes) {
      return std::unexpected("not a regular file, and longer than the " +
                             std::to_string(kMaxStreamedBytes >> 20) +
                             " MiB read from a pipe or device");
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::write(copy.get(), chunk.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(errno_text(errno));
      done += w;
    }
  }
  struct stat copied {};
  if (::fstat(copy.get(), &copied) != 0) return std::unexpected(errno_text(errno));
  return Recording(copy.release(), copied, permissions);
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

/*
 * Brings whole files into memory and puts finished ones on disk, with failures returned as text.
 * An InputFile serves its bytes through one pointer and size, whether they lie in a mapping or in
 * a buffer it owns, and key files are read through it too. Output is built under a temporary name
 * and gets its real name only once complete.
 */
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

namespace orsena::cli {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Owns one descriptor, so that every early return closes it. Copying is barred because two owners
// would close the same number twice, and by then it may belong to another file.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Gives up ownership: the destructor sees -1 and closes nothing.
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// "a/b.wav" gives "a", "b.wav" gives "." and "/b.wav" gives "/".
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The source is left unmapped and with size 0, so its destructor does not unmap what this object
// now holds.
InputFile::InputFile(InputFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      owned_(std::move(other.owned_)) {
  // Buffered bytes are found again through the vector that now owns them.
  if (!mapped_) data_ = owned_.data();
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // What this object held before ends up in tmp, whose destructor releases it.
  InputFile tmp(std::move(other));
  std::swap(data_, tmp.data_);
  std::swap(size_, tmp.size_);
  std::swap(mapped_, tmp.mapped_);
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
  InputFile file;
  if (S_ISREG(st.st_mode)) {
    file.size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file stops here with no bytes.
    if (file.size_ == 0) return file;
    // The mapping stays valid after fd is closed on return.
    void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    // A regular file that cannot be mapped falls through to the read loop, which sets the size
    // again from what it reads.
    if (p != MAP_FAILED) {
      file.data_ = static_cast<const std::uint8_t*>(p);
      file.mapped_ = true;
      return file;
    }
  }
  // Pipes and special files: read to the end.
  std::vector<std::uint8_t> buf;
  std::array<std::uint8_t, 1 << 16> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    buf.insert(buf.end(), chunk.data(), chunk.data() + n);
  }
  file.owned_ = std::move(buf);
  file.data_ = file.owned_.data();
  file.size_ = file.owned_.size();
  return file;
}

std::expected<void, std::string> write_file_atomic(const std::string& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   unsigned mode, Overwrite overwrite) {
  // Spares the work when the name is already taken; link() below is what decides.
  if (overwrite == Overwrite::No && ::access(path.c_str(), F_OK) == 0) {
    return std::unexpected(std::string("already exists (use --force to replace it)"));
  }
  // The temporary file shares the target's directory because link() and rename() cannot cross file
  // systems.
  std::string tmp = directory_of(path) + "/.orsena-XXXXXX";
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) return std::unexpected("cannot create a temporary file: " + errno_text(errno));
  // Callers turn errno into text before this runs, so unlink() cannot change the reported cause.
  auto fail = [&](std::string why) -> std::expected<void, std::string> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(why));
  };
  // mkstemp creates the file for its owner only; fchmod sets the requested bits regardless of the
  // umask.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: if 60 of 100 bytes go out, the next call starts at 60 with 40
    // left.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the file gets its real name.
  if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
  // close() can report a late write error, so it is checked; releasing first keeps the destructor
  // from closing again.
  if (::close(fd.release()) != 0) return fail(errno_text(errno));
  if (overwrite == Overwrite::No) {
    // link() refuses to replace an existing file, so a file that appeared meanwhile survives.
    if (::link(tmp.c_str(), path.c_str()) != 0) {
      const int err = errno;
      return fail(err == EEXIST ? std::string("already exists (use --force to replace it)")
                                : errno_text(err));
    }
    ::unlink(tmp.c_str());
    return {};
  }
  // Replaces the target in one step, so a reader sees the old file or the new one, never a partial
  // one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
  return {};
}

std::expected<core::crypto::SecretKey, std::string> read_key_file(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  const auto bytes = file->bytes();
  // This check must come before first() below, which requires at least that many bytes.
  if (bytes.size() != core::crypto::SecretKey::kSize) {
    return std::unexpected("a key file holds exactly 32 bytes, this one holds " +
                           std::to_string(bytes.size()));
  }
  return core::crypto::SecretKey(bytes.first<core::crypto::SecretKey::kSize>());
}

std::expected<core::crypto::SecretKey, std::string> random_key() {
  std::expected<core::crypto::SecretKey, std::string> key(std::in_place);
  // The random bytes go straight into the key's own storage, with no second copy to wipe.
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

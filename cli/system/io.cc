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

#include "wav/streamed.h"

namespace orsena::cli {
namespace {

// The pipe buffer asked for a recording read as it is written: Linux's default limit for users.
constexpr int kLivePipeBytes = 1 << 20;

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
  if (source_) source_->release();
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The permission bits a sealed file takes from its recording, before the umask: a regular file's
// own. A pipe's or a device's bits say nothing of the recording that came through it (every pipe
// is 0600, whoever wrote to it), so what is sealed from one is a new file, as `cat > OUT` makes.
unsigned recording_bits(const struct stat& st) noexcept {
  return S_ISREG(st.st_mode) ? static_cast<unsigned>(st.st_mode & 0777) : 0666u;
}

}  // namespace

std::expected<Recording, std::string> Recording::open(const std::string& path,
                                                      bool watch_writers) {
  // Standard input is read through a descriptor of its own, which the recording closes.
  Fd fd(path == kStandardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("is a directory"));
  const unsigned permissions = recording_bits(st);
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxWavBytes) {
      return std::unexpected("too large: " + std::to_string(st.st_size) +
                             " bytes, and a WAV file holds at most 4 GiB (" +
                             std::to_string(kMaxWavBytes) + " bytes, the RIFF limit)");
    }
    Recording recording(fd.release(), st, permissions);
    if (watch_writers) recording.source_->watch_writers();
    return recording;
  }
  return copy_to_memory(fd.get(), {}, permissions);
}

std::expected<Recording, std::string> Recording::copy_to_memory(int fd, core::bytes::View read,
                                                                unsigned permissions) {
  // Pipes and special files cannot be read twice: copy them into memory that can, bounded, as a
  // device may never end. `read` is what was already read of them.
  Fd copy(::memfd_create("orsena-input", MFD_CLOEXEC));
  if (copy.get() < 0) return std::unexpected(errno_text(errno));
  std::array<std::uint8_t, 1 << 16> chunk{};
  std::size_t total = 0;
  for (bool first = true;; first = false) {
    core::bytes::View got = read;
    if (!first) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      if (n == 0) break;
      got = core::bytes::View(chunk).first(static_cast<std::size_t>(n));
    }
    total += got.size();
    if (total > kMaxStreamedBytes) {
      return std::unexpected("not a regular file, and longer than the " +
                             std::to_string(kMaxStreamedBytes >> 20) +
                             " MiB read from a pipe or device");
    }
    for (std::size_t done = 0; done < got.size();) {
      const ssize_t w = ::write(copy.get(), got.data() + done, got.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(errno_text(errno));
      done += static_cast<std::size_t>(w);
    }
  }
  struct stat copied {};
  if (::fstat(copy.get(), &copied) != 0) return std::unexpected(errno_text(errno));
  return Recording(copy.release(), copied, permissions);
}

LiveRecording::LiveRecording(int fd, std::vector<std::uint8_t> read, std::size_t head_len,
                             const core::wav::Layout& layout, unsigned permissions) noexcept
    : fd_(fd),
      read_(std::move(read)),
      head_len_(head_len),
      given_(head_len),
      layout_(layout),
      permissions_(permissions) {}

LiveRecording::LiveRecording(LiveRecording&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      read_(std::move(other.read_)),
      head_len_(other.head_len_),
      given_(other.given_),
      layout_(other.layout_),
      permissions_(other.permissions_) {}

LiveRecording::~LiveRecording() {
  if (fd_ >= 0) ::close(fd_);
}

core::bytes::View LiveRecording::head() const noexcept {
  return core::bytes::View(read_).first(head_len_);
}

std::expected<std::size_t, std::string> LiveRecording::read(std::span<std::uint8_t> buf) {
  if (buf.empty()) return 0;
  if (given_ < read_.size()) {
    const std::size_t n = std::min(buf.size(), read_.size() - given_);
    std::copy_n(read_.begin() + static_cast<std::ptrdiff_t>(given_), n, buf.begin());
    given_ += n;
    if (given_ == read_.size()) read_.resize(head_len_);
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
}

std::expected<std::variant<Recording, LiveRecording>, std::string> open_to_seal(
    const std::string& path) {
  Fd fd(path == kStandardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
    auto recording = Recording::open(path, true);
    if (!recording) return std::unexpected(recording.error());
    return std::variant<Recording, LiveRecording>(std::in_place_type<Recording>,
                                                  *std::move(recording));
  }
  const unsigned permissions = recording_bits(st);
  // The head, read as it comes until it says whether the recording is still being written.
  std::vector<std::uint8_t> read;
  std::array<std::uint8_t, 1 << 16> chunk{};
  core::wav::StreamHead head;
  for (;;) {
    head = core::wav::read_stream_head(read);
    if (head.kind != core::wav::StreamHead::Kind::NeedMore) break;
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;  // ended before its head: the reader says what it is
    read.insert(read.end(), chunk.begin(), chunk.begin() + n);
  }
  if (head.kind != core::wav::StreamHead::Kind::Streamed) {
    auto recording = Recording::copy_to_memory(fd.get(), read, permissions);
    if (!recording) return std::unexpected(recording.error());
    return std::variant<Recording, LiveRecording>(std::in_place_type<Recording>,
                                                  *std::move(recording));
  }
  // A pipe hands over at most its buffer a read, 64 KiB by default, less than a chunk: chunks
  // that lie whole in a piece are hashed several at a time, and cut ones one after another. With
  // a larger buffer a writer that is ahead (a file piped in) gives whole chunks, while a live one
  // still has each piece taken as soon as it comes. Where the system refuses, 64 KiB it is.
  if (S_ISFIFO(st.st_mode)) (void)::fcntl(fd.get(), F_SETPIPE_SZ, kLivePipeBytes);
  const auto head_len = static_cast<std::size_t>(head.len);
  auto layout = core::wav::FinishedStream(core::bytes::View(read).first(head_len), 0).layout();
  if (!layout) return std::unexpected(std::string(core::wav::message(layout.error())));
  return std::variant<Recording, LiveRecording>(
      std::in_place_type<LiveRecording>,
      LiveRecording(fd.release(), std::move(read), head_len, *layout, permissions));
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

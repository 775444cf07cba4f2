#include "system/output.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "words/escape.h"
#include "system/io.h"
#include "system/remove_on_signal.h"

namespace orsena::cli {
namespace {

constexpr const char* kExists = "already exists (use --force to replace it)";

std::string errno_text(int err) {
  return std::strerror(err);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permission bits of the regular file at `path`, nothing if there is none. What is not a
// regular file is never replaced: renaming over a symbolic link or a device would replace the
// link or the device node itself, not write through it.
std::expected<std::optional<unsigned>, std::string> existing_target(const std::string& path,
                                                                    Overwrite overwrite) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(errno_text(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected("is " + std::string(file_kind(st.st_mode)) +
                           ", not a regular file, and is not replaced (not even with --force)");
  }
  if (overwrite == Overwrite::No) return std::unexpected(std::string(kExists));
  return static_cast<unsigned>(st.st_mode & 0777);
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string proc_fd_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A name for a temporary file in `dir` that nothing has yet: ".orsena-" and six random letters.
std::string random_temp_name(const std::string& dir) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
  }
  std::string name = dir + "/.orsena-";
  for (unsigned char r : random) name.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return name;
}

}  // namespace

struct OutputFile::State {
  std::string path;
  std::string dir;
  Permissions permissions;
  Overwrite overwrite = Overwrite::No;
  int fd = -1;
  // Empty while the file has no name (O_TMPFILE): then a kill at any moment leaves nothing.
  std::string temp;
  std::optional<RemoveOnSignal> remove_temp;
  bool committed = false;
  // The file's identity once committed, for withdraw().
  dev_t device = 0;
  ino_t inode = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (!temp.empty() && !committed) ::unlink(temp.c_str());
  }

  // Gives the temporary file a name and registers it for removal.
  std::expected<void, std::string> name_temp(bool anonymous) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = random_temp_name(dir);
      remove_temp.emplace(name);
      if (!remove_temp->valid()) return std::unexpected(std::string("path too long"));
      const int rc =
          anonymous ? ::linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, name.c_str(),
                               AT_SYMLINK_FOLLOW)
                    : (fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (rc >= 0) {
        temp = std::move(name);
        return {};
      }
      remove_temp.reset();
      if (errno != EEXIST) {
        return std::unexpected("cannot create a temporary file: " + errno_text(errno));
      }
    }
    return std::unexpected(std::string("cannot create a temporary file: no free name"));
  }

  std::expected<void, std::string> place() {
    if (temp.empty()) {
      // The anonymous file takes its name in one step, which also refuses an existing one.
      if (::linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        return {};
      }
      if (errno != EEXIST) return std::unexpected(errno_text(errno));
      if (overwrite == Overwrite::No) return std::unexpected(std::string(kExists));
      // linkat() cannot replace a file: name it beside the target for the moment of a rename.
      if (auto named = name_temp(true); !named) return named;
    } else if (overwrite == Overwrite::No) {
      // link() refuses to replace an existing file, so a file that appeared meanwhile survives.
      if (::link(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        return std::unexpected(err == EEXIST ? std::string(kExists) : errno_text(err));
      }
      ::unlink(temp.c_str());
      temp.clear();
      return {};
    }
    // Whatever is there now is checked once more just before it is replaced.
    if (auto target = existing_target(path, overwrite); !target) {
      return std::unexpected(target.error());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return std::unexpected(errno_text(errno));
    temp.clear();
    return {};
  }
};

OutputFile::OutputFile(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path,
                                                          Permissions permissions,
                                                          Overwrite overwrite) {
  if (auto target = existing_target(path, overwrite); !target) {
    return std::unexpected(target.error());
  }
  auto state = std::make_unique<State>();
  state->path = path;
  state->dir = directory_of(path);
  // Said in so many words: "cannot create a temporary file" would not tell what is missing.
  struct stat folder {};
  if (::stat(state->dir.c_str(), &folder) != 0) {
    if (errno == ENOENT) {
      return std::unexpected("the folder " + printable(state->dir) + " does not exist");
    }
  } else if (!S_ISDIR(folder.st_mode)) {
    return std::unexpected(printable(state->dir) + " is not a folder");
  }
  state->permissions = permissions;
  state->overwrite = overwrite;
  // An anonymous file where the filesystem has them, if it can be linked later through /proc.
  state->fd = ::open(state->dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (state->fd >= 0) {
    struct stat st {};
    if (::stat(proc_fd_path(state->fd).c_str(), &st) == 0) return OutputFile(std::move(state));
    ::close(std::exchange(state->fd, -1));
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::unexpected("cannot create a temporary file: " + errno_text(errno));
  }
  if (auto named = state->name_temp(false); !named) return std::unexpected(named.error());
  return OutputFile(std::move(state));
}

std::expected<void, std::string> OutputFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(state_->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> OutputFile::write_at(std::uint64_t offset,
                                                      std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(state_->fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> OutputFile::commit() {
  State& s = *state_;
  unsigned bits = s.permissions.bits;
  if (!s.permissions.exact) {
    bits &= ~current_umask();
    auto target = existing_target(s.path, s.overwrite);
    if (!target) return std::unexpected(target.error());
    if (*target) bits &= **target;
  }
  if (::fchmod(s.fd, static_cast<mode_t>(bits)) != 0) return std::unexpected(errno_text(errno));
  if (::fsync(s.fd) != 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) return std::unexpected(errno_text(errno));
  s.device = st.st_dev;
  s.inode = st.st_ino;
  if (auto placed = s.place(); !placed) return placed;
  s.committed = true;
  s.remove_temp.reset();
  if (::close(std::exchange(s.fd, -1)) != 0) return std::unexpected(errno_text(errno));
  // The new name is durable only once the folder that holds it is.
  const int dir = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) {
    const int err = errno;
    if (dir >= 0) ::close(dir);
    return std::unexpected("written, but its folder could not be synced: " + errno_text(err));
  }
  ::close(dir);
  return {};
}

void OutputFile::withdraw() noexcept {
  const State& s = *state_;
  if (!s.committed) return;
  struct stat st {};
  if (::lstat(s.path.c_str(), &st) != 0 || st.st_dev != s.device || st.st_ino != s.inode) return;
  ::unlink(s.path.c_str());
  const int dir = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::expected<void, std::string> write_file_atomic(const std::string& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   Permissions permissions, Overwrite overwrite) {
  auto out = OutputFile::create(path, permissions, overwrite);
  if (!out) return std::unexpected(out.error());
  if (auto written = out->write(bytes); !written) return written;
  return out->commit();
}

namespace {

// Drops what could not be written, so that the failure is reported once.
std::unexpected<std::string> stdout_failed(int err) {
  __fpurge(stdout);
  std::clearerr(stdout);
  return std::unexpected(err != 0 ? errno_text(err) : std::string("write error"));
}

}  // namespace

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Spool, std::string> Spool::create() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A filesystem without anonymous files: a named one, unlinked at once.
    std::string path = dir + "/orsena-spool-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) {
    return std::unexpected("cannot create a temporary file in " + printable(dir) + ": " +
                           errno_text(errno));
  }
  return Spool(fd);
}

std::expected<void, std::string> Spool::write_at(std::uint64_t offset,
                                                 std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("a temporary file: " + errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> Spool::to_stdout() {
  std::vector<std::uint8_t> buf(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("a temporary file: " + errno_text(errno));
    if (n == 0) return {};
    if (auto w = write_stdout(std::span(buf).first(static_cast<std::size_t>(n))); !w) return w;
    at += n;
  }
}

std::expected<void, std::string> write_stdout(std::span<const std::uint8_t> bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    return stdout_failed(errno);
  }
  return flush_stdout();
}

std::expected<void, std::string> flush_stdout() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return {};
  return stdout_failed(errno);
}

bool same_file(const std::string& a, const std::string& b) noexcept {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace orsena::cli

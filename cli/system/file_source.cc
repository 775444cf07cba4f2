#include "system/file_source.h"
#include "words/messages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace orsena::cli {
namespace {

constexpr std::size_t kReadAhead = 64 * 1024;

bool same_file_state(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

FileSource::FileSource(int fd, const struct stat& st) noexcept
    : fd_(fd), size_(static_cast<std::uint64_t>(st.st_size)), opened_(st) {}

bool FileSource::read_direct(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
      return false;
    }
    if (n == 0) {
      // The file is shorter than it was when it was opened.
      fail(kFileChanged);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileSource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.size() >= kReadAhead) return read_direct(offset, out);
  // Chunk headers are read one after another, 8 bytes at a time: serve them from a window so
  // that a file of many small chunks costs one system call per window, not per chunk.
  const bool inside = offset >= ahead_offset_ && offset - ahead_offset_ <= ahead_.size() &&
                      out.size() <= ahead_.size() - (offset - ahead_offset_);
  if (!inside) {
    if (offset > size_) return false;
    const std::uint64_t len = std::min<std::uint64_t>(kReadAhead, size_ - offset);
    if (len < out.size()) return false;  // past the end: the parser asked for too much
    ahead_.resize(static_cast<std::size_t>(len));
    if (!read_direct(offset, ahead_)) {
      ahead_.clear();
      return false;
    }
    ahead_offset_ = offset;
  }
  const auto from = ahead_.begin() + static_cast<std::ptrdiff_t>(offset - ahead_offset_);
  std::copy_n(from, out.size(), out.begin());
  return true;
}

void FileSource::watch_writers() noexcept {
  // A broken lease signals its holder, SIGIO by default, whose default action ends the process:
  // the signal is made SIGURG (ignored by default) for the moment before the owner, whom the
  // lease makes this process, is cleared, after which none is sent. The lease is read back
  // instead, in problem().
  (void)::fcntl(fd_, F_SETSIG, SIGURG);
  if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
    lease_ = Lease::Held;
    (void)::fcntl(fd_, F_SETOWN, 0);
  } else if (errno == EAGAIN) {
    lease_ = Lease::Busy;
  }
}

void FileSource::release() noexcept {
  if (lease_ == Lease::Held) (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
  if (lease_ == Lease::Held) lease_ = Lease::None;
}

void FileSource::fail(std::string why) const {
  const std::lock_guard lock(failure_lock_);
  if (!failure_) failure_ = std::move(why);
}

FileSource::Storage FileSource::storage(std::size_t size) const {
  // Whole huge pages, aligned to them, for anything as large as one.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (size < kHuge) return SharedSource::storage(size);
  const std::size_t whole = (size + kHuge - 1) / kHuge * kHuge;
  void* bytes = std::aligned_alloc(kHuge, whole);
  if (bytes == nullptr) throw std::bad_alloc();
  // Only advice: where the system has no huge pages to give, small ones serve.
  static_cast<void>(::madvise(bytes, whole, MADV_HUGEPAGE));
  return {static_cast<std::uint8_t*>(bytes), [](std::uint8_t* p) { std::free(p); }};
}

std::optional<std::string> FileSource::problem() const {
  {
    const std::lock_guard lock(failure_lock_);
    if (failure_) return failure_;
  }
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return std::string(std::strerror(errno));
  if (!same_file_state(opened_, now)) return std::string(kFileChanged);
  if (lease_ == Lease::Busy) return std::string(kFileBusy);
  // A lease that someone broke (by opening the file for writing) is on its way to F_UNLCK.
  if (lease_ == Lease::Held && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
    return std::string(kFileChanged);
  }
  return std::nullopt;
}

}  // namespace orsena::cli

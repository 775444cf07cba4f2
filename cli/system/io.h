#pragma once
// Reading the orsena tool's inputs: recordings are read a piece at a time, never mapped. Key
// files are read by key_files.h, outputs written by output.h.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret_key.h"
#include "system/file_source.h"

namespace orsena::cli {

// The largest RIFF file: the 8-byte header and a RIFF size of 2^32 - 1 bytes. A larger input is
// refused before it is read.
inline constexpr std::uint64_t kMaxWavBytes = (std::uint64_t{1} << 32) + 7;
// Inputs that are not regular files (pipes, devices) are read into memory up to this size.
inline constexpr std::size_t kMaxStreamedBytes = std::size_t{256} << 20;

// The name that stands for standard input, and how it is shown.
inline constexpr const char* kStandardInput = "-";
// `path` as messages and the text reports name it: "standard input" for "-".
[[nodiscard]] std::string input_name(const std::string& path);

// A recording opened to be read a piece at a time (FileSource): a regular file where it lies,
// anything else (a pipe, a device) first copied, up to kMaxStreamedBytes, into an anonymous file
// in memory.
class Recording {
 public:
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  Recording(Recording&& other) noexcept;
  Recording& operator=(Recording&&) = delete;
  ~Recording();

  // Error text names the cause; the caller adds the path. "-" is standard input.
  [[nodiscard]] static std::expected<Recording, std::string> open(const std::string& path);

  [[nodiscard]] FileSource& source() noexcept { return *source_; }
  // The file's permission bits, which a file made from it inherits.
  [[nodiscard]] unsigned permissions() const noexcept { return permissions_; }

 private:
  Recording(int fd, const struct stat& st, unsigned permissions);
  int fd_;
  unsigned permissions_;
  std::unique_ptr<FileSource> source_;
};

// What a file that is not a regular one is, for messages: "a FIFO", "a character device", ...
[[nodiscard]] const char* file_kind(mode_t mode) noexcept;

// 32 bytes from the operating system's random source.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> random_key();

}  // namespace orsena::cli

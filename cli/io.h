#pragma once
// File access for the orsena tool. Inputs are read with one mmap (or one read for files that
// cannot be mapped); outputs are written with one write into a temporary file beside the target
// and renamed into place, so a failure never leaves a half-written or damaged file.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret_key.h"

namespace orsena::cli {

// A whole file in memory, mapped read-only when possible.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

  // Error text names the cause; the caller adds the path.
  [[nodiscard]] static std::expected<InputFile, std::string> open(const std::string& path);

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::vector<std::uint8_t> owned_;
};

enum class Overwrite { No, Yes };

// Writes `bytes` to `path` atomically with the given permission bits. Without Overwrite::Yes an
// existing file is an error and is left untouched.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(
    const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode,
    Overwrite overwrite);

// A key file holds exactly 32 raw bytes.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> read_key_file(
    const std::string& path);

// 32 bytes from the operating system's random source.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> random_key();

}  // namespace orsena::cli

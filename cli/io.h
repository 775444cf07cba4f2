#pragma once
// Reading the orsena tool's inputs: recordings are mapped whole (or read whole when they cannot
// be mapped), key files read up to one byte past a key. Outputs are written by output.h.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "crypto/secret_key.h"

namespace orsena::cli {

// The largest RIFF file: the 8-byte header and a RIFF size of 2^32 - 1 bytes. A larger input is
// refused before it is read.
inline constexpr std::uint64_t kMaxWavBytes = (std::uint64_t{1} << 32) + 7;
// Inputs that are not regular files (pipes, devices) are read into memory up to this size.
inline constexpr std::size_t kMaxStreamedBytes = std::size_t{256} << 20;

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
  // The file's permission bits, which a file made from it inherits.
  [[nodiscard]] unsigned permissions() const noexcept { return permissions_; }

  // Error text names the cause; the caller adds the path.
  [[nodiscard]] static std::expected<InputFile, std::string> open(const std::string& path);

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  unsigned permissions_ = 0644;
  std::vector<std::uint8_t> owned_;
};

// A key file holds exactly 32 raw bytes. One that other users can access is still used, with a
// warning on standard error that names the chmod that makes it private.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> read_key_file(
    const std::string& path);

// 32 bytes from the operating system's random source.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> random_key();

}  // namespace orsena::cli

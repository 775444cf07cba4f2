#pragma once
// Small inputs for the calls that take audio: 16-bit PCM WAV files and the wire form of the
// seal_wav and verify_wav arguments, written out by hand so that neither depends on the
// library's own writer or encoder.

#include <cstdint>
#include <optional>

#include "abi/host.h"

namespace orsena_test {

inline void put_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_be(Bytes& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes be32_bytes(std::uint32_t v) {
  Bytes out;
  put_be(out, v, 4);
  return out;
}

// A RIFF/WAVE file with a plain 16-bit PCM `fmt ` chunk and `frames` frames of a sample
// pattern that differs from frame to frame.
inline Bytes pcm_wav(std::uint16_t channels, std::uint32_t frames, std::uint32_t rate = 8000) {
  const std::uint32_t align = 2u * channels;
  const std::uint32_t data_len = frames * align;
  Bytes out{'R', 'I', 'F', 'F'};
  put_le(out, 4 + (8 + 16) + (8 + data_len), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // integer PCM
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, std::uint64_t{rate} * align, 4);
  put_le(out, align, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_len, 4);
  for (std::uint32_t i = 0; i < data_len; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return out;
}

// The `mode` argument: 1 Circle, 2 Public.
inline Bytes mode_arg(std::uint32_t index) {
  return be32_bytes(index);
}
inline Bytes circle_mode() {
  return mode_arg(1);
}
inline Bytes public_mode() {
  return mode_arg(2);
}

// The `trust` argument: optional circle key, its identifier, optional pinned public key.
inline Bytes trust_arg(const std::optional<Bytes>& circle_key, std::uint32_t circle_key_id,
                       const std::optional<Bytes>& pinned_public_key) {
  Bytes out;
  auto optional_bytes = [&out](const std::optional<Bytes>& b) {
    if (!b) {
      out.push_back(0);
      return;
    }
    out.push_back(1);
    const Bytes s = byte_string(*b);
    out.insert(out.end(), s.begin(), s.end());
  };
  optional_bytes(circle_key);
  put_be(out, circle_key_id, 4);
  optional_bytes(pinned_public_key);
  return out;
}

}  // namespace orsena_test

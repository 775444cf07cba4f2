#pragma once
// A byte-string argument whose storage the operation may take, to build its result there
// rather than in a fresh buffer. Only public arguments are decoded this way: a secret's storage
// is wiped when the call ends, never handed on.

#include <utility>

#include "boundary/buffer.h"
#include "wire/decoder.h"

namespace orsena::ffi::boundary {

class ConsumableBytes {
 public:
  ConsumableBytes() noexcept = default;
  ConsumableBytes(core::bytes::View bytes, OwnedBuffer& storage) noexcept
      : bytes_(bytes), storage_(&storage) {}

  // The decoded byte string, a view into the storage; empty once the storage is taken.
  [[nodiscard]] core::bytes::View bytes() const noexcept { return bytes_; }

  // The argument's whole storage: the wire form of the byte string, its count and then its
  // bytes. The argument releases nothing after this; views taken from bytes() stay valid only
  // while the storage stays where it is.
  [[nodiscard]] OwnedBuffer take() noexcept {
    bytes_ = {};
    return std::exchange(*storage_, OwnedBuffer());
  }

 private:
  core::bytes::View bytes_;
  OwnedBuffer* storage_ = nullptr;
};

}  // namespace orsena::ffi::boundary

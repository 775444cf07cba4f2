/*
 * Turns futures into handles and back by address, runs the continuations their slot returns, and
 * counts the holds on them.
 */
#include "async/future.h"

namespace orsena::ffi::async {

FutureHandle FutureBase::handle() noexcept {
  return reinterpret_cast<std::uintptr_t>(this);
}

FutureBase& FutureBase::from(FutureHandle handle) noexcept {
  return *reinterpret_cast<FutureBase*>(static_cast<std::uintptr_t>(handle));
}

void FutureBase::wake() {
  if (auto told = slot_.wake()) told->run();
}

void FutureBase::cancel() {
  if (auto told = slot_.cancel()) told->run();
}

void FutureBase::add_hold() noexcept {
  holds_.fetch_add(1, std::memory_order_relaxed);
}

void FutureBase::drop_hold() noexcept {
  // An old value of 1 marks the last hold; acquire-release ordering makes other holders' earlier
  // writes visible to the destructor.
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace orsena::ffi::async

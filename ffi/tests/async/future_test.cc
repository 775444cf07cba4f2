// The state machine of an asynchronous call, driven through the exported entry points.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "async/future.h"
#include "orsena_ffi.h"
#include "support/countdown.h"

namespace orsena::ffi::async {
namespace {

using test::start_countdown;

// Buffers owned by outcomes come from malloc in these tests; the count shows which ones the
// library released.
int released_buffers = 0;

void release_buffer(ByteBuffer buffer) {
  if (buffer.capacity > 0) {
    std::free(buffer.data);
    ++released_buffers;
  }
}

ByteBuffer owned(std::string_view text) {
  auto* data = static_cast<std::uint8_t*>(std::malloc(text.size()));
  std::memcpy(data, text.data(), text.size());
  return ByteBuffer{text.size(), text.size(), data};
}

bool is_empty_placeholder(const ByteBuffer& buffer) {
  return buffer.capacity == 0 && buffer.len == 0 &&
         buffer.data == reinterpret_cast<std::uint8_t*>(1);
}

// What a continuation was told, and which one it was.
struct Told {
  char who;
  std::int8_t result;
  bool operator==(const Told&) const = default;
};

void PrintTo(const Told& told, std::ostream* out) {
  *out << told.who << (told.result == FUTURE_READY ? ":ready" : ":again");
}

// A continuation of the test: `callback_data` is the address of one of these.
struct Listener {
  char who;
  std::vector<Told>* log;

  std::uint64_t data() { return reinterpret_cast<std::uintptr_t>(this); }
  static void told(std::uint64_t callback_data, std::int8_t result) {
    auto* self = reinterpret_cast<Listener*>(static_cast<std::uintptr_t>(callback_data));
    self->log->push_back(Told{self->who, result});
  }
};

constexpr Told ready(char who) {
  return Told{who, FUTURE_READY};
}
constexpr Told again(char who) {
  return Told{who, FUTURE_POLL_AGAIN};
}

Started start_u32(std::uint32_t steps, Outcome<std::uint32_t> outcome = 7u) {
  return start_countdown<std::uint32_t>(steps, std::move(outcome), release_buffer);
}

CallStatus untouched_status() {
  static std::uint8_t sentinel[1];
  return CallStatus{CALL_SUCCESS, ByteBuffer{1, 1, sentinel}};
}

enum class Act { poll_a, poll_b, wake, cancel };

struct SlotCase {
  const char* rule;
  std::uint32_t steps;
  std::vector<Act> acts;
  std::vector<Told> told;
};

TEST(Future, PollWakeAndCancelMoveTheSlotAsTheRulesSay) {
  using enum Act;
  const SlotCase cases[] = {
      // an unfinished call stores the continuation and tells it nothing yet
      {"empty slot, poll", 5, {poll_a}, {}},
      // a wake-up tells the stored continuation to poll again
      {"waiting slot, wake", 5, {poll_a, wake}, {again('a')}},
      // that wake-up emptied the slot: the next one is kept for the next poll, not told twice
      {"waiting slot, wake twice", 5, {poll_a, wake, wake, poll_b}, {again('a'), again('b')}},
      // a kept wake-up answers the next poll at once and empties the slot
      {"woken slot, poll", 5, {wake, poll_a, poll_b}, {again('a')}},
      // a woken slot ignores more wake-ups
      {"woken slot, wake", 5, {wake, wake, poll_a, poll_b}, {again('a')}},
      // a second poll replaces the stored continuation, which is told to poll again
      {"waiting slot, poll", 5, {poll_a, poll_b}, {again('a')}},
      // the wake-up then tells the replacing continuation
      {"waiting slot, poll, wake", 5, {poll_a, poll_b, wake}, {again('a'), again('b')}},
      // cancel tells a stored continuation the call is ready
      {"waiting slot, cancel", 5, {poll_a, cancel}, {ready('a')}},
      // cancel of an empty slot tells nobody; every later poll is ready at once
      {"empty slot, cancel", 5, {cancel, poll_a, poll_b}, {ready('a'), ready('b')}},
      // a cancelled slot ignores wake-ups
      {"cancelled slot, wake", 5, {poll_a, cancel, wake, poll_b}, {ready('a'), ready('b')}},
      // cancel overrides a kept wake-up
      {"woken slot, cancel", 5, {wake, cancel, poll_a}, {ready('a')}},
      // a call that finishes on this step is ready, whatever the slot holds
      {"finishing step", 1, {wake, poll_a}, {ready('a')}},
      // each poll runs one step, and wake-ups run none
      {"one step per poll",
       3,
       {poll_a, wake, wake, poll_a, wake, poll_a},
       {again('a'), again('a'), ready('a')}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<Told> log;
    Listener a{'a', &log};
    Listener b{'b', &log};
    Started call = start_u32(c.steps);
    for (Act act : c.acts) {
      switch (act) {
        case poll_a:
          ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
          break;
        case poll_b:
          ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, b.data());
          break;
        case wake:
          call.waker.wake();
          break;
        case cancel:
          ffi_orsena_ffi_future_cancel_u32(call.handle);
          break;
      }
    }
    EXPECT_EQ(log, c.told);
    ffi_orsena_ffi_future_free_u32(call.handle);
  }
}

// Work that cancels its own call while it runs: the poll then finds the slot cancelled.
class CancelsWhileRunning final : public Work<std::uint32_t> {
 public:
  explicit CancelsWhileRunning(const FutureHandle* handle) : handle_(handle) {}
  std::optional<Outcome<std::uint32_t>> step() noexcept override {
    ffi_orsena_ffi_future_cancel_u32(*handle_);
    return std::nullopt;
  }

 private:
  const FutureHandle* handle_;
};

TEST(Future, PollThatFindsTheSlotCancelledAfterItsStepIsReady) {
  FutureHandle handle = 0;
  Started call =
      start<std::uint32_t>(std::make_unique<CancelsWhileRunning>(&handle), release_buffer);
  handle = call.handle;
  std::vector<Told> log;
  Listener a{'a', &log};
  ffi_orsena_ffi_future_poll_u32(handle, Listener::told, a.data());
  EXPECT_EQ(log, std::vector{ready('a')});
  ffi_orsena_ffi_future_free_u32(handle);
}

TEST(Future, CompleteHandsOverTheValueOnceAndLeavesTheStatusAlone) {
  Started call = start_u32(1, 42u);
  std::vector<Told> log;
  Listener a{'a', &log};
  ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
  ASSERT_EQ(log, std::vector{ready('a')});

  CallStatus status = untouched_status();
  EXPECT_EQ(ffi_orsena_ffi_future_complete_u32(call.handle, &status), 42u);
  EXPECT_EQ(status.code, CALL_SUCCESS);
  EXPECT_EQ(status.error_buf.data, untouched_status().error_buf.data);

  EXPECT_EQ(ffi_orsena_ffi_future_complete_u32(call.handle, &status), 0u);
  EXPECT_EQ(status.code, CALL_CANCELLED);
  EXPECT_TRUE(is_empty_placeholder(status.error_buf));
  // The work is gone too: polling is ready at once.
  ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
  EXPECT_EQ(log, (std::vector{ready('a'), ready('a')}));
  ffi_orsena_ffi_future_free_u32(call.handle);
}

TEST(Future, CompleteBeforeTheCallFinishesHasNothingToTake) {
  struct Case {
    const char* rule;
    bool cancel_first;
  };
  const Case cases[] = {
      // cancelled before it finished
      {"cancelled", true},
      // not finished, not cancelled: nothing to take, and the work is dropped
      {"unfinished", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Started call = start_u32(3, 42u);
    std::vector<Told> log;
    Listener a{'a', &log};
    if (c.cancel_first) ffi_orsena_ffi_future_cancel_u32(call.handle);
    CallStatus status = untouched_status();
    EXPECT_EQ(ffi_orsena_ffi_future_complete_u32(call.handle, &status), 0u);
    EXPECT_EQ(status.code, CALL_CANCELLED);
    EXPECT_TRUE(is_empty_placeholder(status.error_buf));
    ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
    EXPECT_EQ(log, std::vector{ready('a')});
    ffi_orsena_ffi_future_free_u32(call.handle);
  }
}

TEST(Future, CancelAfterTheCallFinishedKeepsItsOutcome) {
  Started call = start_u32(1, 42u);
  std::vector<Told> log;
  Listener a{'a', &log};
  ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
  ffi_orsena_ffi_future_cancel_u32(call.handle);
  ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
  EXPECT_EQ(log, (std::vector{ready('a'), ready('a')}));
  CallStatus status = untouched_status();
  EXPECT_EQ(ffi_orsena_ffi_future_complete_u32(call.handle, &status), 42u);
  EXPECT_EQ(status.code, CALL_SUCCESS);
  ffi_orsena_ffi_future_free_u32(call.handle);
}

TEST(Future, CompleteCopiesTheStatusOfAFailedCall) {
  const std::int8_t codes[] = {CALL_ERROR, CALL_INTERNAL_ERROR};
  for (std::int8_t code : codes) {
    SCOPED_TRACE(static_cast<int>(code));
    const ByteBuffer error = owned("what was wrong");
    Started call = start_u32(1, std::unexpected(CallStatus{code, error}));
    std::vector<Told> log;
    Listener a{'a', &log};
    ffi_orsena_ffi_future_poll_u32(call.handle, Listener::told, a.data());
    CallStatus status = untouched_status();
    EXPECT_EQ(ffi_orsena_ffi_future_complete_u32(call.handle, &status), 0u);
    EXPECT_EQ(status.code, code);
    EXPECT_EQ(status.error_buf.data, error.data);  // handed over, not copied
    EXPECT_EQ(status.error_buf.len, error.len);
    EXPECT_EQ(status.error_buf.capacity, error.capacity);
    ffi_orsena_ffi_future_free_u32(call.handle);
    release_buffer(status.error_buf);  // the caller's now
  }
}

TEST(Future, ByteBufferKindReturnsTheNullBufferUnlessItSucceeds) {
  struct Case {
    const char* rule;
    bool fails;
    bool cancelled;
  };
  const Case cases[] = {
      // success hands over the buffer itself
      {"succeeded", false, false},
      // a failure returns the null buffer and hands over the error buffer
      {"failed", true, false},
      // nothing to take: the null buffer
      {"cancelled", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const ByteBuffer payload = owned(c.fails ? "error" : "payload");
    Outcome<ByteBuffer> outcome = payload;
    if (c.fails) outcome = std::unexpected(CallStatus{CALL_ERROR, payload});
    Started call = start_countdown<ByteBuffer>(1, outcome, release_buffer);
    if (c.cancelled) ffi_orsena_ffi_future_cancel_byte_buffer(call.handle);
    std::vector<Told> log;
    Listener a{'a', &log};
    ffi_orsena_ffi_future_poll_byte_buffer(call.handle, Listener::told, a.data());
    EXPECT_EQ(log, std::vector{ready('a')});

    const int before = released_buffers;
    CallStatus status = untouched_status();
    const ByteBuffer got = ffi_orsena_ffi_future_complete_byte_buffer(call.handle, &status);
    if (c.fails || c.cancelled) {
      EXPECT_EQ(got.data, nullptr);
      EXPECT_EQ(got.capacity, 0u);
      EXPECT_EQ(got.len, 0u);
    } else {
      EXPECT_EQ(got.data, payload.data);
      EXPECT_EQ(got.len, payload.len);
      EXPECT_EQ(status.code, CALL_SUCCESS);
    }
    ffi_orsena_ffi_future_free_byte_buffer(call.handle);
    if (c.cancelled) {
      EXPECT_EQ(released_buffers, before + 1);  // the unfinished work's payload
    } else {
      EXPECT_EQ(released_buffers, before);  // already handed over
      release_buffer(c.fails ? status.error_buf : got);
    }
  }
}

TEST(Future, FreeCancelsAndReleasesWhatNobodyTook) {
  struct Case {
    const char* rule;
    std::uint32_t steps;
    bool fails;
  };
  const Case cases[] = {
      // a finished, undelivered value buffer is released
      {"finished value", 1, false},
      // a finished, undelivered error buffer is released
      {"finished failure", 1, true},
      // an outcome the work never reached is released with the work
      {"unfinished", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const ByteBuffer payload = owned("payload");
    Outcome<ByteBuffer> outcome = payload;
    if (c.fails) outcome = std::unexpected(CallStatus{CALL_INTERNAL_ERROR, payload});
    Started call = start_countdown<ByteBuffer>(c.steps, outcome, release_buffer);
    std::vector<Told> log;
    Listener a{'a', &log};
    ffi_orsena_ffi_future_poll_byte_buffer(call.handle, Listener::told, a.data());
    const int before = released_buffers;
    ffi_orsena_ffi_future_free_byte_buffer(call.handle);
    EXPECT_EQ(released_buffers, before + 1);
    // A finished call was ready at its poll; an unfinished one is told so by free's cancel.
    EXPECT_EQ(log, std::vector{ready('a')});
    // The waker still holds the state: a late wake-up is harmless and tells nobody.
    call.waker.wake();
    EXPECT_EQ(log, std::vector{ready('a')});
  }
}

// A continuation that drives its call from inside itself, as an executor would: polls again
// when told to, completes and frees when ready. It only works if no lock is held while it runs.
struct Driver {
  FutureHandle handle;
  std::vector<std::int8_t> told;
  std::uint32_t value = 0;

  static void on(std::uint64_t callback_data, std::int8_t result) {
    auto* self = reinterpret_cast<Driver*>(static_cast<std::uintptr_t>(callback_data));
    self->told.push_back(result);
    if (result == FUTURE_POLL_AGAIN) {
      ffi_orsena_ffi_future_poll_u32(self->handle, on, callback_data);
      return;
    }
    CallStatus status = untouched_status();
    self->value = ffi_orsena_ffi_future_complete_u32(self->handle, &status);
    ffi_orsena_ffi_future_free_u32(self->handle);
  }
};

TEST(Future, ContinuationsRunWithNoLockHeld) {
  Started call = start_u32(3, 42u);
  Driver driver{call.handle, {}};
  const auto data = reinterpret_cast<std::uintptr_t>(&driver);
  ffi_orsena_ffi_future_poll_u32(call.handle, Driver::on, data);
  call.waker.wake();  // runs step 2 from inside the wake-up
  call.waker.wake();  // step 3 finishes; the driver completes and frees
  EXPECT_EQ(driver.told,
            (std::vector<std::int8_t>{FUTURE_POLL_AGAIN, FUTURE_POLL_AGAIN, FUTURE_READY}));
  EXPECT_EQ(driver.value, 42u);
}

// Each kind's four exports, so one test walks them all.
template <class R>
struct Kind;

#define ORSENA_KIND(suffix, R)                                                \
  template <>                                                                 \
  struct Kind<R> {                                                            \
    static constexpr auto poll = ffi_orsena_ffi_future_poll_##suffix;         \
    static constexpr auto cancel = ffi_orsena_ffi_future_cancel_##suffix;     \
    static constexpr auto complete = ffi_orsena_ffi_future_complete_##suffix; \
    static constexpr auto free = ffi_orsena_ffi_future_free_##suffix;         \
  };
ORSENA_KIND(u8, std::uint8_t)
ORSENA_KIND(i8, std::int8_t)
ORSENA_KIND(u16, std::uint16_t)
ORSENA_KIND(i16, std::int16_t)
ORSENA_KIND(u32, std::uint32_t)
ORSENA_KIND(i32, std::int32_t)
ORSENA_KIND(u64, std::uint64_t)
ORSENA_KIND(i64, std::int64_t)
ORSENA_KIND(f32, float)
ORSENA_KIND(f64, double)
ORSENA_KIND(byte_buffer, ByteBuffer)
ORSENA_KIND(void, void)
#undef ORSENA_KIND

// A value that a kind of another width would not carry intact.
template <class R>
Value<R> sample() {
  if constexpr (std::is_void_v<R>) {
    return {};
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    return owned("sample");
  } else if constexpr (std::is_signed_v<R>) {
    return std::numeric_limits<R>::lowest();
  } else {
    return std::numeric_limits<R>::max();
  }
}

template <class R>
class EveryKind : public ::testing::Test {};

using Kinds =
    ::testing::Types<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t,
                     std::int32_t, std::uint64_t, std::int64_t, float, double, ByteBuffer, void>;
TYPED_TEST_SUITE(EveryKind, Kinds);

TYPED_TEST(EveryKind, SucceedsFailsAndCancels) {
  using R = TypeParam;
  using K = Kind<R>;
  std::vector<Told> log;
  Listener a{'a', &log};

  // Succeeds on the second step.
  const Value<R> value = sample<R>();
  Started ok = start_countdown<R>(2, value, release_buffer);
  K::poll(ok.handle, Listener::told, a.data());
  ok.waker.wake();
  K::poll(ok.handle, Listener::told, a.data());
  EXPECT_EQ(log, (std::vector{again('a'), ready('a')}));
  CallStatus status = untouched_status();
  if constexpr (std::is_void_v<R>) {
    K::complete(ok.handle, &status);
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    const ByteBuffer got = K::complete(ok.handle, &status);
    EXPECT_EQ(got.data, value.data);
    release_buffer(got);
  } else {
    EXPECT_EQ(K::complete(ok.handle, &status), value);
  }
  EXPECT_EQ(status.code, CALL_SUCCESS);
  K::free(ok.handle);

  // Fails: the status is copied and the result is zero.
  const ByteBuffer error = owned("error");
  Started failed =
      start_countdown<R>(1, std::unexpected(CallStatus{CALL_ERROR, error}), release_buffer);
  K::poll(failed.handle, Listener::told, a.data());
  if constexpr (std::is_void_v<R>) {
    K::complete(failed.handle, &status);
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    EXPECT_EQ(K::complete(failed.handle, &status).data, nullptr);
  } else {
    EXPECT_EQ(K::complete(failed.handle, &status), R{});
  }
  EXPECT_EQ(status.code, CALL_ERROR);
  EXPECT_EQ(status.error_buf.data, error.data);
  release_buffer(status.error_buf);
  K::free(failed.handle);

  // Cancelled before it finished.
  Started cancelled = start_countdown<R>(2, sample<R>(), release_buffer);
  K::poll(cancelled.handle, Listener::told, a.data());
  K::cancel(cancelled.handle);
  status = untouched_status();
  K::complete(cancelled.handle, &status);
  EXPECT_EQ(status.code, CALL_CANCELLED);
  EXPECT_TRUE(is_empty_placeholder(status.error_buf));
  K::free(cancelled.handle);
  EXPECT_EQ(log, (std::vector{again('a'), ready('a'), ready('a'), ready('a')}));
}

// Handle 0 names no call, and a NULL status or continuation can be told nothing: each is
// answered without touching memory, and a real call's outcome waits for a complete that can
// take it.
TYPED_TEST(EveryKind, RefusesHandleZeroAndNullPointers) {
  using R = TypeParam;
  using K = Kind<R>;
  std::vector<Told> log;
  Listener a{'a', &log};
  K::poll(0, Listener::told, a.data());
  EXPECT_EQ(log, (std::vector{ready('a')}));
  K::poll(0, nullptr, a.data());
  K::cancel(0);
  CallStatus status = untouched_status();
  if constexpr (std::is_void_v<R>) {
    K::complete(0, &status);
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    EXPECT_EQ(K::complete(0, &status).data, nullptr);
  } else {
    EXPECT_EQ(K::complete(0, &status), R{});
  }
  EXPECT_EQ(status.code, CALL_INTERNAL_ERROR);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(status.error_buf.data),
                             static_cast<std::size_t>(status.error_buf.len)),
            "no asynchronous call has handle 0");
  CallStatus freed = untouched_status();
  ffi_orsena_ffi_buffer_free(status.error_buf, &freed);
  EXPECT_EQ(freed.code, CALL_SUCCESS);
  K::free(0);

  Started call = start_countdown<R>(1, sample<R>(), release_buffer);
  K::poll(call.handle, nullptr, a.data());
  K::poll(call.handle, Listener::told, a.data());
  if constexpr (std::is_void_v<R>) {
    K::complete(call.handle, nullptr);
  } else if constexpr (std::is_same_v<R, ByteBuffer>) {
    EXPECT_EQ(K::complete(call.handle, nullptr).data, nullptr);
  } else {
    EXPECT_EQ(K::complete(call.handle, nullptr), R{});
  }
  status = untouched_status();
  if constexpr (std::is_same_v<R, ByteBuffer>) {
    release_buffer(K::complete(call.handle, &status));
  } else {
    K::complete(call.handle, &status);
  }
  EXPECT_EQ(status.code, CALL_SUCCESS);
  K::free(call.handle);
  EXPECT_EQ(log, (std::vector{ready('a'), ready('a')}));
}

}  // namespace
}  // namespace orsena::ffi::async

#include "file/engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#if !defined(_LIBCPP_HAS_NO_THREADS)
#include <semaphore>
#include <thread>
#endif

#include "crypto/chunk_digests.h"
#include "file/detached.h"
#include "file/error.h"
#include "file/manifest.h"
#include "file/recording_seal.h"
#include "wav/sealed_file.h"

namespace orsena::core::file {
namespace {

using crypto::Digest;

// A build without threads (the WebAssembly module, whose C++ runtime has none) runs the same
// code on the calling thread, with locks that have nothing to exclude.
#if defined(_LIBCPP_HAS_NO_THREADS)
constexpr bool kThreads = false;
struct Lock {
  void lock() noexcept {}
  void unlock() noexcept {}
};
struct WriteTurns {
  void acquire() noexcept {}
  void release() noexcept {}
};
#else
constexpr bool kThreads = true;
using Lock = std::mutex;
// Writes to one file are serial in the kernel (the inode's lock), where waiting writers spin:
// with 15 threads, 90% of the machine's time went there. Two writers at a time keep the next
// one ready at the lock, so the file is written as fast; the others sleep here.
struct WriteTurns {
  std::counting_semaphore<2> turns{2};
  void acquire() { turns.acquire(); }
  void release() { turns.release(); }
};

// Starts job() on a thread of its own, kept in `threads`; where the system lets no more threads
// start (ulimit -u, or no memory for a stack), runs it here instead, once the client is told and
// before_here() is done. `wanted` is the number of threads the caller meant to start.
template <class Job, class BeforeHere>
void start_or_run(std::vector<std::jthread>& threads, std::size_t wanted, const Jobs& jobs,
                  Job&& job, const BeforeHere& before_here) {
  try {
    threads.emplace_back(job);
    return;
  } catch (const std::exception&) {
    if (jobs.fewer_started) jobs.fewer_started(threads.size(), wanted);
  }
  before_here();
  std::forward<Job>(job)();
}
#endif

// The piece one thread reads at a time.
constexpr std::uint64_t kPiece = 1 << 20;
// The stretch of audio a sealer holds at once: hashed by all threads, then written.
constexpr std::uint64_t kWindow = 16 << 20;

// Why the reads failed: the source's own words where it has them.
std::string refusal(const SharedSource& in) { return in.problem().value_or(kReadFailed); }

// The most chunks the widest multi-lane kernel hashes at once.
constexpr std::uint64_t kLanes = crypto::kSliceChunks;
// The most of the audio one thread holds at a time.
constexpr std::uint64_t kMaxPiece = 4 << 20;

// How much of the audio one thread reads at a time: whole chunks, so that none is cut by a piece
// boundary and hashed on its own, and enough of them to fill the kernel's lanes, within kPiece to
// kMaxPiece bytes. A larger chunk streams through kPiece bytes at a time.
std::uint64_t piece_size(std::uint64_t chunk_size) {
  if (chunk_size > kMaxPiece) return kPiece;
  const std::uint64_t want = std::clamp(kLanes * chunk_size, kPiece, kMaxPiece);
  return want / chunk_size * chunk_size;
}

// What a thread keeps from one run of chunks to the next: the bytes it reads into and the
// digests of the run, so that a thread taking run after run faults no fresh memory in for each.
struct Scratch {
  std::vector<std::uint8_t> bytes;
  std::vector<Digest> digests;
  std::span<std::uint8_t> bytes_for(std::uint64_t n) {
    if (bytes.size() < n) bytes.resize(static_cast<std::size_t>(n));
    return std::span(bytes).first(static_cast<std::size_t>(n));
  }
  std::span<Digest> digests_for(std::uint64_t n) {
    if (digests.size() < n) digests.resize(static_cast<std::size_t>(n));
    return std::span(digests).first(static_cast<std::size_t>(n));
  }
};

// Reads chunks first, first + 1, ... of the audio at `audio` in the file piece_size() bytes at a
// time, digests them into `out`, one per chunk, and hands each piece to
// `each(offset in the audio, piece)`, in order. False when a read fails or `each` does.
template <class Each>
bool digest_pieces(const SharedSource& in, wav::Extent audio, std::uint64_t chunk_size,
                   std::uint64_t first, std::span<Digest> out, const Each& each,
                   std::uint32_t index_base, Scratch& scratch) {
  const std::uint64_t begin = first * chunk_size;
  const std::uint64_t end = std::min(audio.len, (first + out.size()) * chunk_size);
  const std::span<std::uint8_t> buf =
      scratch.bytes_for(std::min(piece_size(chunk_size), end - begin));
  file::DigestStream stream(chunk_size, index_base + first, out);
  for (std::uint64_t at = begin; at < end;) {
    const std::span<std::uint8_t> piece =
        buf.first(static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - at)));
    if (!in.read_at(audio.offset + at, piece)) return false;
    stream.update(piece);
    if (!each(at, piece)) return false;
    at += piece.size();
  }
  stream.finish();
  return true;
}

// The slice of each chunk read at a time when chunks are too large for kLanes of them to fit in
// kPiece: kLanes chunks are then hashed side by side a slice of each at a time, so that a
// multi-lane kernel still has every lane busy. A piece of kPiece stays in a core's L2 cache
// between the read that fills it and the hashing (on Zen 5, 1 GiB on one thread: slices of
// 256 KiB, 4 MiB at a time, made chunks over 64 KiB up to 16 % slower than small ones; 64 KiB
// slices brought every chunk size within 7 % of the fastest).
constexpr std::uint64_t kSlice = kPiece / kLanes;

// As digest_pieces, the whole chunks of the range a slice of kLanes of them at a time: `each`
// sees the pieces out of order.
template <class Each>
bool digest_slices(const SharedSource& in, wav::Extent audio, std::uint64_t chunk_size,
                   std::uint64_t first, std::span<Digest> out, const Each& each,
                   std::uint32_t index_base, Scratch& scratch) {
  const std::uint64_t whole_in_audio = audio.len / chunk_size;
  const std::size_t whole = static_cast<std::size_t>(
      std::min<std::uint64_t>(out.size(), whole_in_audio > first ? whole_in_audio - first : 0));
  if (whole >= 2) {
    const std::span<std::uint8_t> buf =
        scratch.bytes_for(std::min<std::uint64_t>(kLanes, whole) * kSlice);
    for (std::size_t g = 0; g < whole; g += kLanes) {
      const std::size_t n = std::min<std::size_t>(kLanes, whole - g);
      crypto::ChunkSlices slices(static_cast<std::uint32_t>(index_base + first + g), n);
      for (std::uint64_t o = 0; o < chunk_size; o += kSlice) {
        const std::size_t len = static_cast<std::size_t>(std::min(kSlice, chunk_size - o));
        bytes::View views[kLanes];
        for (std::size_t k = 0; k < n; ++k) {
          const std::span<std::uint8_t> piece =
              buf.subspan(static_cast<std::size_t>(k * kSlice), len);
          const std::uint64_t at = (first + g + k) * chunk_size + o;
          if (!in.read_at(audio.offset + at, piece)) return false;
          if (!each(at, piece)) return false;
          views[k] = piece;
        }
        slices.update(std::span<const bytes::View>(views, n));
      }
      slices.finish(out.subspan(g, n));
    }
  } else {
    return digest_pieces(in, audio, chunk_size, first, out, each, index_base, scratch);
  }
  if (whole == out.size()) return true;
  return digest_pieces(in, audio, chunk_size, first + whole, out.subspan(whole), each, index_base,
                       scratch);
}

// The digests of chunks first, first + 1, ... as digest_pieces gives them; where `each` takes
// the pieces in any order and the chunks are large, through digest_slices. The digests are
// those of chunks index_base + first, ... of a recording (an excerpt's chunks are the
// original's).
enum class Order : bool { Any, Kept };
template <class Each>
bool digest_range(const SharedSource& in, wav::Extent audio, std::uint64_t chunk_size,
                  std::uint64_t first, std::span<Digest> out, const Each& each,
                  Scratch& scratch, std::uint32_t index_base = 0, Order order = Order::Any) {
  if (order == Order::Any && chunk_size > kSlice) {
    return digest_slices(in, audio, chunk_size, first, out, each, index_base, scratch);
  }
  return digest_pieces(in, audio, chunk_size, first, out, each, index_base, scratch);
}

// How many chunks a thread takes at a time: a piece's worth of whole lane groups, so that each
// run it takes fills the kernel's lanes and its reads stay a piece long.
std::uint64_t run_size(std::uint64_t chunk_size) {
  const std::uint64_t in_piece = chunk_size > kMaxPiece ? 1 : piece_size(chunk_size) / chunk_size;
  return std::max(kLanes, in_piece / kLanes * kLanes);
}

// Runs work(first, count, scratch) over `n` items on at most `jobs` threads, each taking the next
// run of `run` items as it frees up, with a Scratch of its own; true when every run succeeded.
// Shares fixed beforehand made the whole wait for the slowest thread: the one that also checks
// the authenticator, or shares its core with anything else on the machine. Once fewer than a run per thread are left, the runs shrink
// to an even share of what is left, so that the threads end together (in whole lane groups when
// runs hold many of them). After a run fails no more are taken. An exception in one of them
// (memory ran out) is thrown again here, once all have ended. Each thread first does
// first(thread, threads), its own work before the runs (false when that failed).
constexpr auto kNothingFirst = [](std::uint64_t, std::uint64_t) { return true; };
template <class Work, class First = decltype(kNothingFirst)>
bool split(std::uint64_t n, std::uint64_t run, const Jobs& jobs, const Work& work,
           const First& first_work = kNothingFirst) {
  const std::uint64_t threads =
      kThreads ? std::clamp<std::uint64_t>(jobs.count, 1, std::max<std::uint64_t>(n, 1)) : 1;
  if (threads == 1) {
    if (!first_work(0, 1)) return false;
    Scratch scratch;
    for (std::uint64_t first = 0; first < n; first += run) {
      if (!work(first, std::min(run, n - first), scratch)) return false;
    }
    return true;
  }
#if defined(_LIBCPP_HAS_NO_THREADS)
  return false;
#else
  std::atomic<std::uint64_t> cursor{0};
  std::atomic<bool> failed{false};
  // The next run: its first item and its length, none once all are taken.
  const auto take = [&](std::uint64_t& first) -> std::uint64_t {
    std::uint64_t at = cursor.load(std::memory_order_relaxed);
    for (;;) {
      if (at >= n || failed.load(std::memory_order_relaxed)) return 0;
      const std::uint64_t left = n - at;
      std::uint64_t len = run;
      if (left < threads * run) {
        len = (left + threads - 1) / threads;
        if (run > kLanes) len = (len + kLanes - 1) / kLanes * kLanes;
      }
      len = std::min(len, left);
      if (cursor.compare_exchange_weak(at, at + len, std::memory_order_relaxed)) {
        first = at;
        return len;
      }
    }
  };
  std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(threads));
  // Freed once the threads are gone: memory unmapped while the process has many threads is
  // flushed from every core that runs one of them, each thread's in turn.
  std::vector<Scratch> scratches(static_cast<std::size_t>(threads));
  // The threads set to work together once all are made: each thread made while the first ones
  // already worked waited for the process's memory map, which their page faults held (Zen 5,
  // Linux 7.3, 15 threads: the last began its work 3 to 14 ms after the first).
  std::atomic<bool> go{false};
  const auto all_go = [&go] {
    go.store(true, std::memory_order_release);
    go.notify_all();
  };
  {
    std::vector<std::jthread> running;
    // Declared after the threads, so that they are let go before they are joined, whatever
    // leaves this block.
    struct LetGo {
      const decltype(all_go)& let_go;
      ~LetGo() { let_go(); }
    } const let_go{all_go};
    for (std::uint64_t t = 0; t < threads; ++t) {
      start_or_run(running, static_cast<std::size_t>(threads), jobs, [&, t] {
        go.wait(false, std::memory_order_acquire);
        try {
          if (!first_work(t, threads)) failed.store(true, std::memory_order_relaxed);
          Scratch& scratch = scratches[static_cast<std::size_t>(t)];
          std::uint64_t first = 0;
          while (const std::uint64_t len = take(first)) {
            if (!work(first, len, scratch)) failed.store(true, std::memory_order_relaxed);
          }
        } catch (...) {
          thrown[static_cast<std::size_t>(t)] = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }, all_go);
    }
  }
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  return !failed.load(std::memory_order_relaxed);
#endif
}

constexpr auto kNothingMore = [](std::uint64_t, std::span<const std::uint8_t>) { return true; };

// Copies the input's bytes of piece `p` to where they go in the sealed file.
std::expected<void, std::string> copy_piece(SharedSource& in, const wav::Piece& p,
                                            SealedSink& out) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min(kPiece, p.len)));
  for (std::uint64_t at = 0; at < p.len;) {
    const std::span<std::uint8_t> piece = std::span(buf).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), p.len - at)));
    if (!in.read_at(p.from + at, piece)) return std::unexpected(refusal(in));
    if (auto w = out.write_at(p.at + at, piece); !w) return w;
    at += piece.size();
  }
  return {};
}

// The audio into a file: each thread reads the runs of chunks it takes a piece at a time, hashes
// each piece and writes it where it belongs, so the file holds exactly the bytes that were hashed.
std::expected<void, std::string> audio_at_offsets(SharedSource& in, const wav::Piece& p,
                                                  file::PendingSeal& seal, SealedSink& out,
                                                  const Jobs& jobs) {
  const wav::Extent audio{.offset = p.from, .len = p.len};
  Lock lock;
  WriteTurns write_turn;
  std::optional<std::string> write_failure;
  const bool done = split(seal.audio_chunks(), run_size(seal.chunk_size()), jobs,
                          [&](std::uint64_t first, std::uint64_t n, Scratch& scratch) {
    const std::span<Digest> digests = scratch.digests_for(n);
    const bool read = digest_range(
        in, audio, seal.chunk_size(), first, digests,
        [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
          write_turn.acquire();
          auto w = out.write_at(p.at + at, piece);
          write_turn.release();
          if (!w) {
            const std::lock_guard<Lock> hold(lock);
            if (!write_failure) write_failure = w.error();
          }
          return w.has_value();
        },
        scratch);
    if (read) seal.record(first, digests);
    return read;
  });
  if (write_failure) return std::unexpected(*write_failure);
  if (!done) return std::unexpected(refusal(in));
  return {};
}

// The audio in order only: whole chunks a window at a time, the threads reading and hashing its
// chunks a run at a time; two windows take turns, so that one is written while the next is read and hashed.
std::expected<void, std::string> audio_in_order(SharedSource& in, const wav::Piece& p,
                                                file::PendingSeal& seal, SealedSink& out,
                                                const Jobs& jobs) {
  const wav::Extent audio{.offset = p.from, .len = p.len};
  const std::uint64_t chunk_size = seal.chunk_size();
  if (chunk_size > kWindow) {
    // Chunks larger than a window are hashed as they pass, one piece at a time.
    std::vector<Digest> digests(static_cast<std::size_t>(seal.audio_chunks()));
    std::optional<std::string> write_failure;
    Scratch scratch;
    const bool done = digest_range(in, audio, chunk_size, 0, digests,
                                   [&](std::uint64_t at, std::span<const std::uint8_t> piece) {
                                     auto w = out.write_at(p.at + at, piece);
                                     if (!w) write_failure = w.error();
                                     return w.has_value();
                                   },
                                   scratch, 0, Order::Kept);
    if (write_failure) return std::unexpected(*write_failure);
    if (!done) return std::unexpected(refusal(in));
    seal.record(0, digests);
    return {};
  }
  const std::uint64_t window = kWindow / chunk_size * chunk_size;
  std::vector<std::uint8_t> turns[2];
  std::expected<void, std::string> written;
#if !defined(_LIBCPP_HAS_NO_THREADS)
  std::jthread writer;
#endif
  for (std::uint64_t at = 0, turn = 0; at < audio.len; at += window, turn ^= 1) {
    const std::uint64_t len = std::min(window, audio.len - at);
    const std::uint64_t first = at / chunk_size;
    const std::uint64_t n = crypto::chunk_count(len, chunk_size);
    turns[turn].resize(static_cast<std::size_t>(len));
    const std::span<std::uint8_t> win(turns[turn]);
    const bool read = split(n, run_size(chunk_size), jobs,
                            [&](std::uint64_t a, std::uint64_t count, Scratch& scratch) {
      const std::uint64_t from = a * chunk_size;
      const std::uint64_t to = std::min(len, (a + count) * chunk_size);
      const std::span<std::uint8_t> part =
          win.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
      if (!in.read_at(audio.offset + at + from, part)) return false;
      const std::span<Digest> digests = scratch.digests_for(count);
      file::DigestStream stream(chunk_size, first + a, digests);
      stream.update(part);
      stream.finish();
      seal.record(first + a, digests);
      return true;
    });
#if !defined(_LIBCPP_HAS_NO_THREADS)
    if (writer.joinable()) writer.join();
#endif
    if (!written) return written;
    if (!read) return std::unexpected(refusal(in));
#if defined(_LIBCPP_HAS_NO_THREADS)
    written = out.write_at(p.at + at, win);
#else
    try {
      writer =
          std::jthread([&written, &out, win, to = p.at + at] { written = out.write_at(to, win); });
    } catch (const std::exception&) {
      if (jobs.fewer_started) jobs.fewer_started(0, 1);  // no writer: the window is written here
      written = out.write_at(p.at + at, win);
    }
#endif
  }
#if !defined(_LIBCPP_HAS_NO_THREADS)
  if (writer.joinable()) writer.join();
#endif
  return written;
}


// Hashes every chunk of `audio` into `record(first, digests)`, `jobs` ranges at once. False when a
// read fails.
template <class Record>
bool digest_all(const SharedSource& in, const wav::Extent& audio, std::uint64_t chunk_size,
                std::uint64_t chunks, std::uint32_t index_base, const Jobs& jobs,
                const Record& record) {
  return split(chunks, run_size(chunk_size), jobs,
               [&](std::uint64_t first, std::uint64_t n, Scratch& scratch) {
    const std::span<Digest> digests = scratch.digests_for(n);
    if (!digest_range(in, audio, chunk_size, first, digests, kNothingMore, scratch, index_base)) {
      return false;
    }
    record(first, digests);
    return true;
  });
}

}  // namespace

bool digest_chunks(const SharedSource& in, const wav::Extent& audio, std::uint64_t chunk_size,
                   std::uint64_t first, std::span<Digest> out, std::uint32_t index_base,
                   const Jobs& jobs) {
  // Each run's digests go straight to their place in `out`.
  return split(out.size(), run_size(chunk_size), jobs,
               [&](std::uint64_t a, std::uint64_t n, Scratch& scratch) {
    return digest_range(in, audio, chunk_size, first + a,
                        out.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(n)),
                        kNothingMore, scratch, index_base);
  });
}

// The most threads read_shared() reads on.
constexpr unsigned kReaders = 4;

bool read_shared(const SharedSource& in, std::uint64_t offset, std::span<std::uint8_t> out,
                 const Jobs& jobs) {
  const std::uint64_t pieces = (out.size() + kPiece - 1) / kPiece;
  // Fresh pages of one mapping fault in on a shared lock: on Zen 5, 17 MB took 8.3 ms on one
  // thread, 3.4 on four and 4.6 on fifteen.
  const Jobs readers{.count = std::min(jobs.count, kReaders), .fewer_started = jobs.fewer_started};
  return split(pieces, 1, readers, [&](std::uint64_t first, std::uint64_t n, Scratch&) {
    const std::uint64_t from = first * kPiece;
    const std::uint64_t to = std::min<std::uint64_t>(out.size(), (first + n) * kPiece);
    return in.read_at(offset + from, out.subspan(static_cast<std::size_t>(from),
                                                 static_cast<std::size_t>(to - from)));
  });
}

SharedSource::Storage SharedSource::storage(std::size_t size) const {
  return {std::make_unique_for_overwrite<std::uint8_t[]>(size).release(),
          [](std::uint8_t* bytes) { delete[] bytes; }};
}

namespace {

// The report once the pending verification has what it needs, or why there is none.
std::expected<Report, std::string> finished(const SharedSource& in, PendingVerification pending) {
  // A recording that changed while it was read is not reported on at all: its report would
  // describe bytes that no longer exist.
  if (auto why = in.problem()) return std::unexpected(*why);
  return std::move(pending).finish();
}

}  // namespace

std::expected<Report, std::string> verify_source(const SharedSource& in, const wav::Extent& audio,
                                                 PendingVerification pending, const Jobs& jobs) {
  if (pending.needs_audio()) {
    // An authenticator left to the engine is checked by the first thread, which then hashes
    // like the others: as many threads as cores, not one more beside them.
    const bool read = split(
        pending.audio_chunks(), run_size(pending.chunk_size()), jobs,
        [&](std::uint64_t first, std::uint64_t n, Scratch& scratch) {
          const std::span<Digest> digests = scratch.digests_for(n);
          if (!digest_range(in, audio, pending.chunk_size(), first, digests, kNothingMore,
                            scratch, pending.first_index())) {
            return false;
          }
          pending.record(first, digests);
          return true;
        },
        [&](std::uint64_t thread, std::uint64_t) {
          if (thread == 0) pending.check_authenticator();
          return true;
        });
    if (!read) return std::unexpected(refusal(in));
  }
  return finished(in, std::move(pending));
}

// Seal bodies from this length on have their digest list read while the audio is hashed: the
// list of 1 GiB in 1000-frame chunks is 17 MB, which took 3.5 ms to read on four threads before
// any audio was hashed, against about 40 ms for the whole verification on 15.
constexpr std::size_t kDigestsApartFrom = std::size_t{1} << 20;

std::expected<Report, std::string> verify_sealed_source(const SharedSource& in,
                                                        const wav::Layout& layout,
                                                        const TrustedKeys& trust,
                                                        const Jobs& jobs) {
  if (!layout.seal) {
    return verify_source(in, layout.data, begin_verify(layout.format, std::nullopt, trust), jobs);
  }
  const wav::Extent& seal = *layout.seal;
  const auto len = static_cast<std::size_t>(seal_body_to_judge(seal.len));
  // Not zeroed first: for 17 MB that faulted every page in on one thread before the read. Only
  // bytes read are looked at: the whole body, or its head and authenticator until the digest
  // list between them is read whole.
  const SharedSource::Storage storage = in.storage(len);
  const std::span<std::uint8_t> body(storage.get(), len);
  if (len < kDigestsApartFrom) {
    if (!read_shared(in, seal.offset, body, jobs)) return std::unexpected(refusal(in));
    return verify_source(
        in, layout.data,
        begin_verify(layout.format, bytes::View(body), trust, AuthenticatorCheck::ByCallerLarge),
        jobs);
  }
  // The head and the longer of the authenticators, then the digest list between them.
  constexpr std::size_t kTail = authenticator_len(SealMode::Public);
  if (!in.read_at(seal.offset, body.first(kHeaderLen)) ||
      !in.read_at(seal.offset + len - kTail, body.last(kTail))) {
    return std::unexpected(refusal(in));
  }
  const std::span<std::uint8_t> list = body.subspan(kHeaderLen, len - kHeaderLen - kTail);
  const std::uint64_t list_at = seal.offset + kHeaderLen;
  PendingVerification pending = begin_verify_digests_to_come(layout.format, body, trust);
  if (!pending.needs_audio()) {
    // Read all the same, so that a read that fails is the answer as it was when the whole body
    // was read first; then the authenticator, if a changed format waits for it.
    if (!read_shared(in, list_at, list, jobs)) return std::unexpected(refusal(in));
    pending.digests_arrived();
    return finished(in, std::move(pending));
  }

  // The first threads (as many as read_shared() reads on) read the list a piece at a time; the
  // one that reads its last piece checks the authenticator; then they hash audio like the rest.
  // Digests of audio hashed before the list is whole wait in `early` for the first thread that
  // finds it whole, or for the end.
  const std::uint64_t list_pieces = (list.size() + kPiece - 1) / kPiece;
  std::atomic<std::uint64_t> next_piece{0};
  std::atomic<std::uint64_t> pieces_read{0};
  std::atomic<bool> list_failed{false};
  std::atomic<bool> arrived{false};
  Lock lock;
  std::vector<Digest> early;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> early_runs;  // first chunk, count
  const auto record_early = [&] {
    std::vector<Digest> digests;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    {
      const std::lock_guard<Lock> hold(lock);
      digests.swap(early);
      runs.swap(early_runs);
    }
    std::size_t at = 0;
    for (const auto& [first, n] : runs) {
      pending.record(first, std::span(digests).subspan(at, static_cast<std::size_t>(n)));
      at += static_cast<std::size_t>(n);
    }
  };
  const bool read = split(
      pending.audio_chunks(), run_size(pending.chunk_size()), jobs,
      [&](std::uint64_t first, std::uint64_t n, Scratch& scratch) {
        const std::span<Digest> digests = scratch.digests_for(n);
        if (!digest_range(in, layout.data, pending.chunk_size(), first, digests, kNothingMore,
                          scratch, pending.first_index())) {
          return false;
        }
        if (arrived.load(std::memory_order_acquire)) {
          record_early();
          pending.record(first, digests);
        } else {
          const std::lock_guard<Lock> hold(lock);
          early.insert(early.end(), digests.begin(), digests.end());
          early_runs.emplace_back(first, n);
        }
        return true;
      },
      [&](std::uint64_t thread, std::uint64_t threads) {
        if (thread >= std::min<std::uint64_t>(threads, kReaders)) return true;
        for (std::uint64_t p = next_piece.fetch_add(1, std::memory_order_relaxed);
             p < list_pieces && !list_failed.load(std::memory_order_relaxed);
             p = next_piece.fetch_add(1, std::memory_order_relaxed)) {
          const std::uint64_t from = p * kPiece;
          const std::uint64_t to = std::min<std::uint64_t>(list.size(), from + kPiece);
          if (!in.read_at(list_at + from, list.subspan(static_cast<std::size_t>(from),
                                                       static_cast<std::size_t>(to - from)))) {
            list_failed.store(true, std::memory_order_relaxed);
            return false;
          }
          // The last piece in: every other piece's bytes are seen here (acq_rel), and by every
          // thread that sees `arrived`.
          if (pieces_read.fetch_add(1, std::memory_order_acq_rel) + 1 == list_pieces) {
            pending.digests_arrived();
            arrived.store(true, std::memory_order_release);
            pending.check_authenticator();
          }
        }
        return true;
      });
  if (!read) return std::unexpected(refusal(in));
  record_early();
  return finished(in, std::move(pending));
}

std::expected<Header, std::string> seal_source(SharedSource& in, const wav::Layout& layout,
                                               const SealOptions& options, SealedSink& out,
                                               const Jobs& jobs, const SignWith& sign,
                                               std::vector<std::uint8_t>* body) {
  // Refused before a byte is hashed or written.
  auto seal = file::begin_seal(layout, options);
  if (!seal) return std::unexpected(std::string(file::seal_refusal(seal.error())));
  std::optional<std::string> failed;
  const bool walked = seal->file().for_each_piece(in, [&](const wav::Piece& p) {
    std::expected<void, std::string> done;
    switch (p.kind) {
      case wav::Piece::Kind::Bytes:
        done = out.write_at(p.at, p.bytes);
        break;
      case wav::Piece::Kind::Copy:
        done = copy_piece(in, p, out);
        break;
      case wav::Piece::Kind::Audio:
        done = out.positional() ? audio_at_offsets(in, p, *seal, out, jobs)
                                : audio_in_order(in, p, *seal, out, jobs);
        break;
      case wav::Piece::Kind::Seal:
        // Whatever was hashed is what was written; a file that changed meanwhile is still
        // refused, since the seal would vouch for bytes its owner never had in one piece.
        if (auto why = in.problem()) {
          done = std::unexpected(*why);
        } else if (options.signer == nullptr) {
          std::vector<std::uint8_t> finished = seal->finish();
          done = out.write_at(p.at, finished);
          if (body != nullptr) *body = std::move(finished);
        } else if (auto signature = sign(seal->to_sign()); !signature) {
          done = std::unexpected(signature.error());
        } else if (auto signed_body = seal->finish_signed(*signature); !signed_body) {
          done = std::unexpected(std::string(file::message(signed_body.error())));
        } else {
          done = out.write_at(p.at, *signed_body);
          if (body != nullptr) *body = *std::move(signed_body);
        }
        break;
    }
    if (!done) failed = done.error();
    return done.has_value();
  });
  if (failed) return std::unexpected(*failed);
  if (!walked) return std::unexpected(refusal(in));
  return seal->header();
}

std::expected<Header, std::string> seal_live_source(LiveSource& in, const SealOptions& options,
                                                    SealedSink& out, const SignWith& sign,
                                                    std::vector<std::uint8_t>* body) {
  const auto refused = [](const FileError& e) {
    return std::unexpected(std::string(file::seal_refusal(e)));
  };
  auto seal = file::begin_recording_seal(in.head(), options);
  if (!seal) return refused(seal.error());
  if (auto w = out.write_at(0, seal->opening()); !w) return std::unexpected(w.error());
  // Whatever has come is hashed and written at once, so that the end of the stream leaves only
  // the sizes and the seal to write.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(kPiece));
  for (;;) {
    auto n = in.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    const std::span<const std::uint8_t> piece = std::span(buf).first(*n);
    const std::uint64_t at = seal->audio_at() + seal->audio_len();
    if (auto added = seal->add(piece); !added) return refused(added.error());
    if (auto w = out.write_at(at, piece); !w) return std::unexpected(w.error());
  }
  auto sealed = std::move(*seal).finish();
  if (!sealed) return refused(sealed.error());
  if (sealed->awaits_signature()) {
    auto signature = sign(sealed->to_sign());
    if (!signature) return std::unexpected(signature.error());
    if (auto signed_ = sealed->sign(*signature); !signed_) return refused(signed_.error());
  }
  std::optional<std::string> failed;
  const bool written = sealed->for_each_piece([&](std::uint64_t at, bytes::View bytes) {
    auto w = out.write_at(at, bytes);
    if (!w) failed = w.error();
    return w.has_value();
  });
  if (!written) return std::unexpected(failed.value_or("write failed"));
  if (body != nullptr) body->assign(sealed->seal_body().begin(), sealed->seal_body().end());
  return sealed->header();
}

std::expected<DetachedSeal, std::string> seal_source_detached(const SharedSource& in,
                                                              const wav::Layout& layout,
                                                              const SealOptions& options,
                                                              const Jobs& jobs,
                                                              const SignWith& sign) {
  auto seal = file::begin_seal(layout, options);
  if (!seal) return std::unexpected(std::string(file::seal_refusal(seal.error())));
  const bool read = digest_all(
      in, layout.data, seal->chunk_size(), seal->audio_chunks(), 0, jobs,
      [&](std::uint64_t first, std::span<const Digest> d) { seal->record(first, d); });
  if (!read) return std::unexpected(refusal(in));
  // As for a sealed file: a seal of a file that changed while it was read vouches for nothing.
  if (auto why = in.problem()) return std::unexpected(*why);
  if (options.signer == nullptr) return DetachedSeal{.header = seal->header(), .body = seal->finish()};
  auto signature = sign(seal->to_sign());
  if (!signature) return std::unexpected(signature.error());
  auto signed_body = seal->finish_signed(*signature);
  if (!signed_body) return std::unexpected(std::string(file::message(signed_body.error())));
  return DetachedSeal{.header = seal->header(), .body = *std::move(signed_body)};
}

std::expected<Header, AttachRefusal> attach_source(SharedSource& in, const wav::Layout& layout,
                                                   bytes::View body, SealedSink& out,
                                                   const Jobs& jobs) {
  const auto failed = [](std::string why) {
    return std::unexpected(AttachRefusal{.kind = AttachRefusal::Kind::Failed, .why = std::move(why)});
  };
  auto match = file::begin_match(layout.format, body);
  if (!match) {
    switch (match.error()) {
      case MatchRefusal::Malformed:
        return std::unexpected(AttachRefusal{.kind = AttachRefusal::Kind::Malformed});
      case MatchRefusal::UnsupportedVersion:
        return std::unexpected(AttachRefusal{.kind = AttachRefusal::Kind::UnsupportedVersion});
      case MatchRefusal::FormatDiffers:
        break;
    }
    const auto decoded = file::decode_manifest(body);  // it decoded in begin_match()
    if (!decoded) return failed("the seal is damaged");
    return std::unexpected(
        AttachRefusal{.kind = AttachRefusal::Kind::FormatDiffers, .sealed = decoded->header});
  }
  const bool read = digest_all(
      in, layout.data, match->chunk_size(), match->audio_chunks(), 0, jobs,
      [&](std::uint64_t first, std::span<const Digest> d) { match->record(first, d); });
  if (!read) return failed(refusal(in));
  if (const auto differ = match->finish(); !differ.empty()) {
    return std::unexpected(AttachRefusal{.kind = AttachRefusal::Kind::AudioDiffers,
                                         .differing = differ.size(),
                                         .chunks = match->audio_chunks(),
                                         .first = differ.front()});
  }
  auto plan = wav::plan_sealed(layout, body.size());
  if (!plan) return failed(std::string(file::seal_refusal(FileError::from(plan.error()))));
  std::optional<std::string> write_failure;
  const bool walked = plan->for_each_piece(in, [&](const wav::Piece& p) {
    std::expected<void, std::string> done;
    switch (p.kind) {
      case wav::Piece::Kind::Bytes:
        done = out.write_at(p.at, p.bytes);
        break;
      case wav::Piece::Kind::Copy:
      case wav::Piece::Kind::Audio:
        done = copy_piece(in, p, out);
        break;
      case wav::Piece::Kind::Seal:
        // The audio written is the audio checked only if the file held still meanwhile.
        if (auto why = in.problem()) {
          done = std::unexpected(*why);
        } else {
          done = out.write_at(p.at, body);
        }
        break;
    }
    if (!done) write_failure = done.error();
    return done.has_value();
  });
  if (write_failure) return failed(*write_failure);
  if (!walked) return failed(refusal(in));
  return match->manifest().header;
}

}  // namespace orsena::core::file

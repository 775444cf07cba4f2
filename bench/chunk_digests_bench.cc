// Chunk digests over 256 MiB of audio at each chunk size of --chunk_bytes (by default 1000
// frames, one second and ten seconds of 48 kHz mono), with each kernel the CPU runs alone
// (chunk_digests/NAME), with the library's own choice (chunk_digests/chosen, which mixes kernels
// by group size), and with large chunks sliced 16 at a time as the tool reads them
// (chunk_slices/chosen), against one SHA-256 pass of OpenSSL and of libsodium over the same bytes.
// Last, the manifest's HMAC beside libsodium's. ORSENA_SHA256_KERNEL=NAME forces the library's choice to that kernel, as for the tool.
// Every result carries vs_openssl: its speed over that of an OpenSSL pass run beside it in each
// iteration (for the OpenSSL row itself, one pass against the next: how steady the machine is).
// The context printed before the results names the CPU and the kernel the library would use.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/mac.h"
#include "crypto/sha256x/kernels.h"

namespace {

using orsena::core::crypto::chunk_count;
using orsena::core::crypto::Digest;
namespace sha256x = orsena::core::crypto::sha256x;

constexpr std::size_t kAudioBytes = std::size_t{256} << 20;
// The slice of each of 16 large chunks the tool reads at once (cli/system/stream.cc).
constexpr std::uint64_t kSliceBytes = 256 << 10;
// The machines this runs on are shared: average over several passes.
constexpr double kMinSeconds = 3.0;

const std::vector<std::uint8_t>& audio() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kAudioBytes);
    std::mt19937_64 gen(1);
    for (std::size_t i = 0; i < b.size(); i += 8) {
      const std::uint64_t v = gen();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return bytes;
}

double seconds_of(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void openssl_pass() {
  const auto& a = audio();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  benchmark::DoNotOptimize(md);
}

// Each iteration runs `body` and, right before it, one OpenSSL pass over the same bytes; the time
// reported is the body's alone. vs_openssl is OpenSSL's time over the body's, summed over the
// iterations, so a slow spell of a shared machine weighs on both sides alike.
void paired(benchmark::State& state, const std::function<void()>& body) {
  double body_seconds = 0, openssl_seconds = 0;
  for (auto _ : state) {
    openssl_seconds += seconds_of(openssl_pass);
    const double s = seconds_of(body);
    body_seconds += s;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudioBytes));
  state.counters["vs_openssl"] = openssl_seconds / body_seconds;
}

void openssl_one_pass(benchmark::State& state) {
  paired(state, openssl_pass);
}

void libsodium_pass(benchmark::State& state) {
  const auto& a = audio();
  paired(state, [&] {
    unsigned char md[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(md, a.data(), a.size());
    benchmark::DoNotOptimize(md);
  });
}

void kernel_digests(benchmark::State& state, const sha256x::DigestKernel* kernel,
                    std::uint64_t chunk) {
  const auto& a = audio();
  std::vector<Digest> out(chunk_count(a.size(), chunk));
  paired(state, [&] {
    if (kernel != nullptr) {
      sha256x::chunk_digests_with(*kernel, a, chunk, 0, out);
    } else {
      orsena::core::crypto::chunk_digests(a, chunk, 0, out);
    }
    benchmark::DoNotOptimize(out.data());
  });
}

// Whole chunks kSliceChunks at a time, a slice of each per update, then the short last chunk
// whole: what the tool does with chunks too large to read 16 at once.
void sliced_digests(benchmark::State& state, std::uint64_t chunk) {
  namespace crypto = orsena::core::crypto;
  const auto& a = audio();
  std::vector<Digest> out(chunk_count(a.size(), chunk));
  const std::size_t whole = static_cast<std::size_t>(a.size() / chunk);
  paired(state, [&] {
    for (std::size_t first = 0; first < whole; first += crypto::kSliceChunks) {
      const std::size_t n = std::min(crypto::kSliceChunks, whole - first);
      crypto::ChunkSlices slices(static_cast<std::uint32_t>(first), n);
      for (std::uint64_t at = 0; at < chunk; at += kSliceBytes) {
        orsena::core::bytes::View pieces[crypto::kSliceChunks];
        for (std::size_t k = 0; k < n; ++k) {
          pieces[k] = orsena::core::bytes::View(a).subspan(
              static_cast<std::size_t>((first + k) * chunk + at),
              static_cast<std::size_t>(std::min(kSliceBytes, chunk - at)));
        }
        slices.update(std::span<const orsena::core::bytes::View>(pieces, n));
      }
      slices.finish(std::span(out).subspan(first, n));
    }
    if (whole < out.size()) {
      crypto::chunk_digests(orsena::core::bytes::View(a).subspan(whole * chunk), chunk,
                            static_cast<std::uint32_t>(whole), std::span(out).subspan(whole));
    }
    benchmark::DoNotOptimize(out.data());
  });
}

// HMAC-SHA-256 of a manifest of 1 GiB in 1000-frame chunks (536,871 digests, 17 MB): libsodium's
// HMAC against the library's mac(), which runs on the fastest one-stream kernel. Each iteration
// times both; vs_libsodium is libsodium's time over the library's.
void manifest_hmac(benchmark::State& state) {
  namespace crypto = orsena::core::crypto;
  static const std::vector<std::uint8_t> manifest = [] {
    std::vector<std::uint8_t> m(64 + 32 * std::size_t{536'871});
    std::mt19937_64 gen(2);
    for (auto& b : m) b = static_cast<std::uint8_t>(gen());
    return m;
  }();
  std::array<std::uint8_t, 32> key_bytes{};
  key_bytes[0] = 1;
  const crypto::SecretKey key(key_bytes);
  double lib_seconds = 0, sodium_seconds = 0;
  for (auto _ : state) {
    sodium_seconds += seconds_of([&] {
      unsigned char tag[crypto_auth_hmacsha256_BYTES];
      crypto_auth_hmacsha256_state st;
      crypto_auth_hmacsha256_init(&st, key_bytes.data(), key_bytes.size());
      crypto_auth_hmacsha256_update(&st, manifest.data(), manifest.size());
      crypto_auth_hmacsha256_final(&st, tag);
      benchmark::DoNotOptimize(tag);
    });
    const double s = seconds_of([&] {
      const crypto::Tag tag = crypto::mac(key, {orsena::core::bytes::View(manifest)});
      benchmark::DoNotOptimize(tag);
    });
    lib_seconds += s;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
  state.counters["vs_libsodium"] = sodium_seconds / lib_seconds;
}

// The chunk sizes of --chunk_bytes=A,B,...; removes the flag from the arguments.
std::vector<std::uint64_t> chunk_sizes(int& argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  constexpr std::string_view kFlag = "--chunk_bytes=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.rfind(kFlag, 0) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    std::string list(arg.substr(kFlag.size()));
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      const std::uint64_t v = std::strtoull(list.substr(at, comma - at).c_str(), nullptr, 10);
      if (v == 0) {
        std::fprintf(stderr, "--chunk_bytes: sizes must be positive numbers of bytes\n");
        std::exit(2);
      }
      sizes.push_back(v);
      at = comma + 1;
    }
  }
  argc = kept;
  if (sizes.empty()) sizes = {2000, 96000, 960000};
  return sizes;
}

// The processor's own name for itself, as Linux reports it.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // "model name" on x86; Arm kernels report no name, only "CPU part" numbers.
    if (line.rfind("model name", 0) == 0 || line.rfind("CPU part", 0) == 0) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const std::vector<std::uint64_t> sizes = chunk_sizes(argc, argv);
  if (const char* forced = std::getenv("ORSENA_SHA256_KERNEL")) {
    if (!sha256x::force_kernel(forced)) {
      std::fprintf(stderr, "ORSENA_SHA256_KERNEL: no kernel \"%s\" on this CPU\n", forced);
      return 2;
    }
  }
  benchmark::Initialize(&argc, argv);
  audio();
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("active_kernel", std::string(sha256x::active_kernel().name));
  std::vector<benchmark::internal::Benchmark*> all = {
      benchmark::RegisterBenchmark("openssl_sha256_one_pass", openssl_one_pass),
      benchmark::RegisterBenchmark("libsodium_sha256_one_pass", libsodium_pass)};
  for (const std::uint64_t chunk : sizes) {
    const std::string at = "/chunk_bytes:" + std::to_string(chunk);
    for (const sha256x::DigestKernel* kernel : sha256x::cpu_kernels()) {
      const std::string name(kernel->name);
      all.push_back(benchmark::RegisterBenchmark(("chunk_digests/" + name + at).c_str(),
                                                 kernel_digests, kernel, chunk));
    }
    all.push_back(benchmark::RegisterBenchmark(("chunk_digests/chosen" + at).c_str(),
                                               kernel_digests, nullptr, chunk));
    if (chunk > kSliceBytes) {
      all.push_back(benchmark::RegisterBenchmark(("chunk_slices/chosen" + at).c_str(),
                                                 sliced_digests, chunk));
    }
  }
  all.push_back(benchmark::RegisterBenchmark("manifest_hmac/library", manifest_hmac));
  for (benchmark::internal::Benchmark* b : all) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Chunk digests over 256 MiB of audio in one-second chunks (96,000 bytes: 48 kHz mono), with each
// kernel the CPU runs, against one SHA-256 pass of OpenSSL and of libsodium over the same bytes.
// Every result carries vs_openssl: its speed over that of an OpenSSL pass run beside it in each
// iteration (for the OpenSSL row itself, one pass against the next: how steady the machine is).
// The context printed before the results names the CPU and the kernel the library would use.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/sha256x/kernels.h"

namespace {

using orsena::core::crypto::chunk_count;
using orsena::core::crypto::Digest;
namespace sha256x = orsena::core::crypto::sha256x;

constexpr std::size_t kAudioBytes = std::size_t{256} << 20;
constexpr std::uint64_t kChunkBytes = 96000;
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

void kernel_digests(benchmark::State& state, const sha256x::DigestKernel* kernel) {
  const auto& a = audio();
  std::vector<Digest> out(chunk_count(a.size(), kChunkBytes));
  paired(state, [&] {
    sha256x::chunk_digests_with(*kernel, a, kChunkBytes, 0, out);
    benchmark::DoNotOptimize(out.data());
  });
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
  benchmark::Initialize(&argc, argv);
  audio();
  benchmark::AddCustomContext("cpu_model", cpu_model());
  benchmark::AddCustomContext("active_kernel", std::string(sha256x::active_kernel().name));
  std::vector<benchmark::internal::Benchmark*> all = {
      benchmark::RegisterBenchmark("openssl_sha256_one_pass", openssl_one_pass),
      benchmark::RegisterBenchmark("libsodium_sha256_one_pass", libsodium_pass)};
  for (const sha256x::DigestKernel* kernel : sha256x::available_kernels()) {
    const std::string name(kernel->name);
    all.push_back(
        benchmark::RegisterBenchmark(("chunk_digests/" + name).c_str(), kernel_digests, kernel));
  }
  for (benchmark::internal::Benchmark* b : all) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(kMinSeconds);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

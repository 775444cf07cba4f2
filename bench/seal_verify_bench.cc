// seal_wav and verify_wav through the C interface on a 256 MiB recording (48 kHz mono,
// one-second chunks), in both modes. Each round times, back to back on the same bytes: one
// OpenSSL SHA-256 pass, one libsodium SHA-256 pass, one pass of the library's chunk digests, and
// the four calls. The counters are medians over the rounds of the per-round ratios, so every
// ratio compares runs made at the same moment on this (shared) machine.
//
//   seal_verify_bench [--rounds=N] [--mib=N] [Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/sha256x/kernels.h"
#include "orsena_ffi.h"

namespace {

namespace sha256x = orsena::core::crypto::sha256x;

int rounds = 21;

std::size_t audio_bytes = std::size_t{256} << 20;
constexpr std::uint32_t kRate = 48000;

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
void put_le(std::uint8_t* p, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> make_wav() {
  std::vector<std::uint8_t> w(44 + audio_bytes);
  std::memcpy(w.data(), "RIFF", 4);
  put_le(w.data() + 4, static_cast<std::uint32_t>(36 + audio_bytes), 4);
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  put_le(w.data() + 16, 16, 4);
  put_le(w.data() + 20, 1, 2);
  put_le(w.data() + 22, 1, 2);
  put_le(w.data() + 24, kRate, 4);
  put_le(w.data() + 28, kRate * 2, 4);
  put_le(w.data() + 32, 2, 2);
  put_le(w.data() + 34, 16, 2);
  std::memcpy(w.data() + 36, "data", 4);
  put_le(w.data() + 40, static_cast<std::uint32_t>(audio_bytes), 4);
  std::mt19937_64 gen(7);
  for (std::size_t i = 44; i + 8 <= w.size(); i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(w.data() + i, &v, 8);
  }
  return w;
}

// An argument buffer holding the wire form of a byte string.
ByteBuffer byte_string(const std::vector<std::uint8_t>& bytes) {
  CallStatus st{};
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(4 + bytes.size(), &st);
  put_be32(b.data, static_cast<std::uint32_t>(bytes.size()));
  std::memcpy(b.data + 4, bytes.data(), bytes.size());
  return b;
}

ByteBuffer raw(const std::vector<std::uint8_t>& bytes) {
  CallStatus st{};
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(bytes.size(), &st);
  std::memcpy(b.data, bytes.data(), bytes.size());
  return b;
}

std::vector<std::uint8_t> be32_bytes(std::uint32_t v) {
  std::vector<std::uint8_t> out(4);
  put_be32(out.data(), v);
  return out;
}

[[noreturn]] void fail(const char* what, const CallStatus& st, const ByteBuffer& result) {
  const ByteBuffer& b = st.code == 0 ? result : st.error_buf;
  std::fprintf(stderr, "%s failed: code %d, %llu bytes:", what, st.code,
               static_cast<unsigned long long>(b.len));
  for (std::uint64_t i = 0; i < b.len && i < 64; ++i) std::fprintf(stderr, " %02x", b.data[i]);
  std::fprintf(stderr, "\n");
  std::exit(1);
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seals the file once, to have sealed inputs for verification.
std::vector<std::uint8_t> seal_once(const std::vector<std::uint8_t>& wav, std::uint32_t mode,
                                    const std::vector<std::uint8_t>& key, std::uint32_t key_id) {
  CallStatus st{};
  ByteBuffer out = bind_orsena_ffi_fn_func_seal_wav(
      byte_string(wav), raw(be32_bytes(mode)), byte_string(key), key_id, 1700000000, 0, kRate, &st);
  if (st.code != 0) fail("seal_wav", st, out);
  std::vector<std::uint8_t> file(out.data + 4, out.data + out.len);
  ffi_orsena_ffi_buffer_free(out, &st);
  return file;
}

void SealAndVerifyPaired(benchmark::State& state) {
  const auto wav = make_wav();
  const std::span<const std::uint8_t> audio(wav.data() + 44, audio_bytes);
  const std::vector<std::uint8_t> key(32, 0x5A);
  std::vector<std::uint8_t> pk(32);
  {
    CallStatus st{};
    ByteBuffer r = bind_orsena_ffi_fn_func_public_key(byte_string(key), &st);
    std::memcpy(pk.data(), r.data + 4, 32);
    ffi_orsena_ffi_buffer_free(r, &st);
  }
  CallStatus st{};
  const std::uint32_t circle_id = bind_orsena_ffi_fn_func_circle_key_id(byte_string(key), &st);
  const auto sealed_circle = seal_once(wav, 1, key, circle_id);
  const auto sealed_public = seal_once(wav, 2, key, circle_id);
  // Trust: circle key and its identifier; or a pinned public key.
  std::vector<std::uint8_t> trust_circle{1, 0, 0, 0, 32};
  trust_circle.insert(trust_circle.end(), key.begin(), key.end());
  const auto id = be32_bytes(circle_id);
  trust_circle.insert(trust_circle.end(), id.begin(), id.end());
  trust_circle.push_back(0);
  std::vector<std::uint8_t> trust_public{0, 0, 0, 0, 0, 1, 0, 0, 0, 32};
  trust_public.insert(trust_public.end(), pk.begin(), pk.end());

  std::vector<orsena::core::crypto::Digest> digests(
      orsena::core::crypto::chunk_count(audio.size(), kRate * 2));
  std::vector<double> r_verify_c_ossl, r_verify_p_ossl, r_seal_c_ossl, r_seal_p_ossl;
  std::vector<double> r_verify_c_own, r_verify_p_own, r_seal_c_own, r_seal_p_own;
  std::vector<double> r_kernel_ossl, r_sodium_ossl, r_seal_first_ossl;
  std::vector<double> t_verify_c, t_seal_c;

  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      unsigned char md[32];
      const double t_ossl = seconds([&] {
        unsigned int n = 0;
        EVP_Digest(audio.data(), audio.size(), md, &n, EVP_sha256(), nullptr);
      });
      const double t_sodium = seconds([&] { crypto_hash_sha256(md, audio.data(), audio.size()); });
      const double t_kernel = seconds([&] {
        orsena::core::crypto::chunk_digests(audio, std::uint64_t{kRate} * 2, 0, digests);
      });
      benchmark::DoNotOptimize(md);
      benchmark::DoNotOptimize(digests.data());

      auto verify = [&](const std::vector<std::uint8_t>& file,
                        const std::vector<std::uint8_t>& trust) {
        ByteBuffer w = byte_string(file), t = raw(trust);
        CallStatus s{};
        ByteBuffer report;
        const double t_call =
            seconds([&] { report = bind_orsena_ffi_fn_func_verify_wav(w, t, &s); });
        if (s.code != 0 || report.data[3] != 1) fail("verify_wav", s, report);  // must be Valid
        ffi_orsena_ffi_buffer_free(report, &s);
        return t_call;
      };
      auto seal = [&](std::uint32_t mode) {
        ByteBuffer w = byte_string(wav), m = raw(be32_bytes(mode)), k = byte_string(key);
        CallStatus s{};
        ByteBuffer out;
        const double t_call = seconds([&] {
          out = bind_orsena_ffi_fn_func_seal_wav(w, m, k, circle_id, 1700000000, 0, kRate, &s);
        });
        if (s.code != 0) fail("seal_wav", s, out);
        ffi_orsena_ffi_buffer_free(out, &s);
        return t_call;
      };
      const double vc = verify(sealed_circle, trust_circle);
      const double vp = verify(sealed_public, trust_public);
      // The first seal of a round comes after pages the kernel has not just had back; a seal
      // that needed a fresh 256 MiB result would show it there. Both are reported.
      const double s_first = seal(1);
      const double sc = seal(1);
      const double sp = seal(2);

      r_kernel_ossl.push_back(t_ossl / t_kernel);
      r_sodium_ossl.push_back(t_ossl / t_sodium);
      r_verify_c_ossl.push_back(t_ossl / vc);
      r_verify_p_ossl.push_back(t_ossl / vp);
      r_seal_c_ossl.push_back(t_ossl / sc);
      r_seal_p_ossl.push_back(t_ossl / sp);
      r_seal_first_ossl.push_back(t_ossl / s_first);
      // Against the library's own SHA-256 pass over the same bytes: its chunk digests.
      r_verify_c_own.push_back(vc / t_kernel);
      r_verify_p_own.push_back(vp / t_kernel);
      r_seal_c_own.push_back(sc / t_kernel);
      r_seal_p_own.push_back(sp / t_kernel);
      t_verify_c.push_back(vc);
      t_seal_c.push_back(sc);
    }
  }
  state.SetLabel(std::string("kernel ") + std::string(sha256x::active_kernel().name) + ", " +
                 std::to_string(rounds) + " rounds, " + std::to_string(audio_bytes >> 20) + " MiB");
  // Speed-ups over one OpenSSL SHA-256 pass (higher is better).
  state.counters["verify_circle_x_openssl"] = median(r_verify_c_ossl);
  state.counters["verify_public_x_openssl"] = median(r_verify_p_ossl);
  state.counters["seal_circle_x_openssl"] = median(r_seal_c_ossl);
  state.counters["seal_public_x_openssl"] = median(r_seal_p_ossl);
  state.counters["seal_first_circle_x_openssl"] = median(r_seal_first_ossl);
  state.counters["digests_x_openssl"] = median(r_kernel_ossl);
  state.counters["libsodium_x_openssl"] = median(r_sodium_ossl);
  // Time over the library's own SHA-256 pass (lower is better; 1.0 is the hashing alone).
  state.counters["verify_circle_per_own_sha"] = median(r_verify_c_own);
  state.counters["verify_public_per_own_sha"] = median(r_verify_p_own);
  state.counters["seal_circle_per_own_sha"] = median(r_seal_c_own);
  state.counters["seal_public_per_own_sha"] = median(r_seal_p_own);
  state.counters["verify_circle_s"] = median(t_verify_c);
  state.counters["seal_circle_s"] = median(t_seal_c);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::stoi(a.substr(9)));
    } else if (a.rfind("--mib=", 0) == 0) {
      audio_bytes = static_cast<std::size_t>(std::max(1, std::stoi(a.substr(6)))) << 20;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::RegisterBenchmark("SealAndVerifyPaired", SealAndVerifyPaired)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

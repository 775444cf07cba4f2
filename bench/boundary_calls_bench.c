/* Small calls through the C interface, timed as a host makes them: allocate the argument buffers,
 * encode into them, call, read and release what comes back. Beside them, in the same rounds, the
 * yardsticks: a bare malloc/free pair for the small calls, calloc for a 1 GiB buffer from
 * ffi_orsena_ffi_buffer_alloc (left untouched, then filled once, which is where a fresh mapping
 * pays for its pages, and where huge pages save most of that). Figures are medians over the rounds,
 * and the best round for the small calls; each ratio is the median of the per-round ratios, so it
 * compares runs made at the same moment.
 *
 *   boundary_calls_bench [rounds]     (default 11)
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>

#include "orsena_ffi.h"

enum { kSmallCalls = 200000, kMaxRounds = 101 };
static const uint64_t kLarge = (uint64_t)1 << 30;

/* Keeps results alive so that no loop is optimised away. */
static volatile uint64_t sink;

static double now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* v, int n) {
  qsort(v, (size_t)n, sizeof v[0], by_value);
  return v[n / 2];
}

/* The best round: on a shared machine, the one least disturbed by others. */
static double least(const double* v, int n) {
  double m = v[0];
  int i;
  for (i = 1; i < n; ++i) m = v[i] < m ? v[i] : m;
  return m;
}

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

static void check(const CallStatus* st, const char* what) {
  if (st->code != CALL_SUCCESS) {
    fprintf(stderr, "%s failed with code %d\n", what, st->code);
    exit(1);
  }
}

static void print_machine(void) {
  char line[256];
  struct utsname u;
  FILE* f = fopen("/proc/cpuinfo", "r");
  const char* model = "unknown";
  while (f != NULL && fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, "model name", 10) == 0 || strncmp(line, "CPU part", 8) == 0) {
      char* colon = strchr(line, ':');
      if (colon != NULL) {
        model = colon + 2;
        line[strcspn(line, "\n")] = '\0';
      }
      break;
    }
  }
  printf("cpu: %s\n", model);
  if (uname(&u) == 0) printf("kernel: %s %s %s\n", u.sysname, u.release, u.machine);
  if (f != NULL) fclose(f);
}

/* One decide round trip per iteration, cycling through every check and the three kinds of
 * contact (absent, always seals, always seals and strict). Returns ns per call. */
static double decide_calls(void) {
  static const uint8_t contacts[3][3] = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}};
  const double start = now_ns();
  for (uint32_t i = 0; i < kSmallCalls; ++i) {
    CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
    const uint8_t* contact = contacts[i % 3];
    const uint64_t contact_len = contact[0] ? 3 : 1;
    ByteBuffer c = ffi_orsena_ffi_buffer_alloc(4, &st);
    ByteBuffer k = ffi_orsena_ffi_buffer_alloc(contact_len, &st);
    put_be32(c.data, i % 4 + 1);
    memcpy(k.data, contact, contact_len);
    ByteBuffer verdict = bind_orsena_ffi_fn_func_decide(c, k, &st);
    check(&st, "decide");
    sink += verdict.data[3];
    ffi_orsena_ffi_buffer_free(verdict, &st);
  }
  return (now_ns() - start) / kSmallCalls;
}

/* One circle_key_id round trip per iteration, on a different key each time. */
static double circle_key_id_calls(void) {
  uint8_t key[32];
  memset(key, 0x5A, sizeof key);
  const double start = now_ns();
  for (uint32_t i = 0; i < kSmallCalls; ++i) {
    CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
    ByteBuffer b = ffi_orsena_ffi_buffer_alloc(36, &st);
    put_be32(b.data, 32);
    put_be32(key, i);
    memcpy(b.data + 4, key, sizeof key);
    sink += bind_orsena_ffi_fn_func_circle_key_id(b, &st);
    check(&st, "circle_key_id");
  }
  return (now_ns() - start) / kSmallCalls;
}

/* The allocator's share of a round trip: one malloc/free pair of a few bytes. */
static double malloc_free_pairs(void) {
  const double start = now_ns();
  for (uint32_t i = 0; i < kSmallCalls; ++i) {
    uint8_t* volatile p = malloc(4 + i % 8);
    p[0] = (uint8_t)i;
    sink += p[0];
    free(p);
  }
  return (now_ns() - start) / kSmallCalls;
}

/* Fills the buffer as a caller copying a recording in would. Called through a pointer the
 * compiler cannot see through, or it drops the fill of a block that free() releases next. */
static void* (*volatile fill_with)(void*, int, size_t) = memset;
static void fill(uint8_t* p, uint64_t size) {
  fill_with(p, 0xA5, size);
  sink += p[size - 1];
}

/* Milliseconds for a 1 GiB buffer from the library, then from calloc; `touch` fills it once. */
static double large_library(int touch) {
  CallStatus st = {CALL_SUCCESS, {0, 0, NULL}};
  const double start = now_ns();
  ByteBuffer b = ffi_orsena_ffi_buffer_alloc(kLarge, &st);
  check(&st, "buffer_alloc");
  sink += b.data[kLarge / 2];
  if (touch) fill(b.data, kLarge);
  ffi_orsena_ffi_buffer_free(b, &st);
  return (now_ns() - start) / 1e6;
}

static double large_calloc(int touch) {
  const double start = now_ns();
  uint8_t* p = calloc(kLarge, 1);
  if (p == NULL) exit(1);
  sink += p[kLarge / 2];
  if (touch) fill(p, kLarge);
  free(p);
  return (now_ns() - start) / 1e6;
}

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 11;
  double decide[kMaxRounds], key_id[kMaxRounds], pair[kMaxRounds];
  double decide_ratio[kMaxRounds], key_id_ratio[kMaxRounds];
  double lib[2][kMaxRounds], cal[2][kMaxRounds], large_ratio[2][kMaxRounds];
  int touch;
  int r;
  if (rounds < 1 || rounds > kMaxRounds) rounds = 11;
  print_machine();
  printf("rounds: %d, %d calls each for the small calls\n\n", rounds, kSmallCalls);

  (void)decide_calls(); /* warm-up */
  for (r = 0; r < rounds; ++r) {
    pair[r] = malloc_free_pairs();
    decide[r] = decide_calls();
    key_id[r] = circle_key_id_calls();
    decide_ratio[r] = decide[r] / pair[r];
    key_id_ratio[r] = key_id[r] / pair[r];
    for (touch = 0; touch < 2; ++touch) {
      /* After a gigabyte of the other kind of pages was released, the kernel first has to
       * gather huge pages again (or break them up); one untimed run of each absorbs that. */
      (void)large_library(touch);
      lib[touch][r] = large_library(touch);
      (void)large_calloc(touch);
      cal[touch][r] = large_calloc(touch);
      large_ratio[touch][r] = lib[touch][r] / cal[touch][r];
    }
  }

  printf("%-42s %9s %9s %s\n", "", "median", "best", "  median of ratios");
  printf("%-42s %6.1f ns %6.1f ns\n", "malloc + free (yardstick)", median(pair, rounds),
         least(pair, rounds));
  printf("%-42s %6.1f ns %6.1f ns   %5.1f x malloc + free\n", "decide round trip",
         median(decide, rounds), least(decide, rounds), median(decide_ratio, rounds));
  printf("%-42s %6.1f ns %6.1f ns   %5.1f x malloc + free\n", "circle_key_id round trip",
         median(key_id, rounds), least(key_id, rounds), median(key_id_ratio, rounds));
  printf("\n%-42s %9s %9s %s\n", "1 GiB, then released", "library", "calloc", "  median of ratios");
  for (touch = 0; touch < 2; ++touch) {
    const char* what = touch ? "filled once" : "untouched";
    printf("%-42s %6.2f ms %6.2f ms   %5.2f x calloc\n", what, median(lib[touch], rounds),
           median(cal[touch], rounds), median(large_ratio[touch], rounds));
  }
  return 0;
}

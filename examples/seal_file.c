/* seal_file: seals a WAV file in circle mode through the C interface.
 *
 *   seal_file IN.wav CIRCLE_KEY_FILE OUT.wav
 *
 * CIRCLE_KEY_FILE is a key file as `orsena keygen --circle` writes it (or an older form), read
 * by the library itself (orsena_ext.h), which checks that it holds a circle key.
 *
 * The shape every call takes: encode each argument into a buffer the library owns, set the
 * status code to 0, call, then read the code and either decode the result or read the error.
 * Every buffer passed in is consumed by the call; every buffer handed back is released with
 * ffi_orsena_ffi_buffer_free. */
#include <orsena_ext.h>
#include <orsena_ffi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

static uint32_t get_be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

/* A byte-string argument: a 4-byte big-endian count, then the bytes. */
static ByteBuffer byte_string(const uint8_t* bytes, uint32_t len) {
  CallStatus status = {0};
  ByteBuffer buf = ffi_orsena_ffi_buffer_alloc(4 + (uint64_t)len, &status);
  put_be32(buf.data, len);
  if (len > 0) memcpy(buf.data + 4, bytes, len);
  return buf;
}

/* An enumeration argument: the variant's index, counted from 1. SealMode: 1 Circle, 2 Public;
 * KeyKind: 1 SpeakerSeed, 2 SpeakerPublicKey, 3 CircleKey. */
static ByteBuffer enum_index(uint32_t index) {
  CallStatus status = {0};
  ByteBuffer buf = ffi_orsena_ffi_buffer_alloc(4, &status);
  put_be32(buf.data, index);
  return buf;
}

/* Prints the failure a status reports and releases its buffer. */
static void report_failure(CallStatus* status) {
  CallStatus ignored = {0};
  ByteBuffer e = status->error_buf;
  if (status->code == CALL_ERROR && e.len >= 8) {
    /* OrsenaError: variant index (1 InvalidArgument, 2 File), then the reason as a string. */
    uint32_t variant = get_be32(e.data), n = get_be32(e.data + 4);
    fprintf(stderr, "%s: %.*s\n", variant == 1 ? "invalid argument" : "file", (int)n,
            (const char*)e.data + 8);
  } else {
    /* Code 2: the message is raw UTF-8 filling the buffer. */
    fprintf(stderr, "internal error: %.*s\n", (int)e.len, (const char*)e.data);
  }
  ffi_orsena_ffi_buffer_free(e, &ignored);
}

static uint8_t* read_all(const char* path, long* len) {
  FILE* f = fopen(path, "rb");
  uint8_t* data = NULL;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (*len = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = malloc((size_t)*len + 1);
    if (data != NULL && fread(data, 1, (size_t)*len, f) != (size_t)*len) {
      free(data);
      data = NULL;
    }
  }
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  long wav_len = 0, file_len = 0;
  uint8_t *wav, *file, key[32];
  CallStatus status = {0};
  uint32_t key_id, sealed_len;
  ByteBuffer read, sealed;
  FILE* out;

  if (argc != 4) {
    fprintf(stderr, "usage: seal_file IN.wav CIRCLE_KEY_FILE OUT.wav\n");
    return 2;
  }
  wav = read_all(argv[1], &wav_len);
  file = read_all(argv[2], &file_len);
  if (wav == NULL || file == NULL || file_len > 257) {
    fprintf(stderr, "cannot read %s, or a key file from %s\n", argv[1], argv[2]);
    return 1;
  }

  /* The key file, read by the library: a KeyFile record (kind, typed, the key as a byte string,
   * and its key id, the recommended one for a circle key, which the manifest declares). */
  read = bind_orsena_ext_fn_func_read_key_file(byte_string(file, (uint32_t)file_len),
                                               enum_index(3), &status);
  memset(file, 0, (size_t)file_len);
  free(file);
  if (status.code != CALL_SUCCESS) {
    fprintf(stderr, "%s: ", argv[2]);
    report_failure(&status);
    return 1;
  }
  memcpy(key, read.data + 4 + 1 + 4, 32);
  key_id = get_be32(read.data + 4 + 1 + 4 + 32);
  memset(read.data, 0, (size_t)read.len);
  ffi_orsena_ffi_buffer_free(read, &status);

  /* One-second chunks at 16 kHz; created_unix and counter are the caller's to choose. */
  sealed = bind_orsena_ffi_fn_func_seal_wav(byte_string(wav, (uint32_t)wav_len), enum_index(1),
                                            byte_string(key, 32), key_id, 1700000000u, 1u, 16000u,
                                            &status);
  memset(key, 0, sizeof key);
  free(wav);
  if (status.code != CALL_SUCCESS) {
    report_failure(&status);
    return 1;
  }

  /* The result is a byte string: its length, then the sealed file. */
  sealed_len = get_be32(sealed.data);
  out = fopen(argv[3], "wb");
  if (out == NULL || fwrite(sealed.data + 4, 1, sealed_len, out) != sealed_len) {
    fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  fclose(out);
  ffi_orsena_ffi_buffer_free(sealed, &status);
  printf("sealed %s into %s (%u bytes, key id %08x)\n", argv[1], argv[3], sealed_len, key_id);
  return 0;
}

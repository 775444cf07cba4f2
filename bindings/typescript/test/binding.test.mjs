// The conventions of the generated binding and its runtime: values checked before anything
// reaches the module, secrets kept out of every text, the interface's errors as classes with
// their reason, internal failures as InternalError, and a module that is not the one the binding
// was generated for refused at load.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { inspect } from "node:util";
import { test } from "node:test";

import { moduleBytes, orsena as o, runtime as rt, userDir } from "./package.mjs";

const root = process.env.ORSENA_ROOT;
const wav = new Uint8Array(readFileSync(path.join(root, "tests", "data", "voice_16k.wav")));
const seed = new Uint8Array(32).map((_, i) => i + 1);

const refused = [
  ["a u32 above its range", () => o.sealWav(wav, o.SealMode.PUBLIC, seed, 2 ** 32, 0n, 0, 16000), RangeError, /^keyId: 4294967296 is out of range \(0 to 4294967295\)$/],
  ["a negative u32", () => o.sealWav(wav, o.SealMode.PUBLIC, seed, -1, 0n, 0, 16000), RangeError, /^keyId: -1 is out of range/],
  ["a fraction", () => o.sealWav(wav, o.SealMode.PUBLIC, seed, 0.5, 0n, 0, 16000), TypeError, /^keyId: expected an integer number, got 0.5$/],
  ["a u64 as a number", () => o.sealWav(wav, o.SealMode.PUBLIC, seed, 0, 5, 0, 16000), TypeError, /^createdUnix: expected a bigint, got number$/],
  ["a u64 above its range", () => o.sealWav(wav, o.SealMode.PUBLIC, seed, 0, 2n ** 64n, 0, 16000), RangeError, /^createdUnix: 18446744073709551616 is out of range/],
  ["a string for bytes", () => o.publicKey("seed"), TypeError, /^seed: expected a Uint8Array/],
  ["no enumeration member", () => o.sealWav(wav, 3, seed, 0, 0n, 0, 16000), TypeError, /^mode: expected a SealMode, got number$/],
  ["a plain object for a record", () => o.verifyWav(wav, { circleKey: seed }), TypeError, /^trust: expected Trust, got Object$/],
  ["a wrong field inside a record", () => o.verifyWav(wav, new o.Trust({ circleKeyId: -2 })), RangeError, /^trust\.circleKeyId: -2 is out of range/],
  ["bytes of the wrong size", () => o.publicKey(seed.subarray(0, 31)), o.OrsenaError.InvalidArgument, /^seed must be 32 bytes, got 31$/],
  ["a file that cannot be sealed", () => o.sealWav(wav.subarray(0, 30), o.SealMode.PUBLIC, seed, 0, 0n, 0, 16000), o.OrsenaError.File, /past the end/],
  // Its count and its bytes are one buffer, whose length is a signed 32-bit count: 2^31 - 1 bytes
  // (never touched, so never in memory) do not fit beside the count.
  ["a recording too large for one call", () => o.verify(new Uint8Array(2 ** 31 - 1)), RangeError, /^wav: 2147483647 bytes, more than a call can take \(at most 2147483643\)$/],
  ["the same through the generated function", () => o.sealWav(new Uint8Array(2 ** 31 - 4), o.SealMode.PUBLIC, seed, 0, 0n, 0, 16000), RangeError, /^wav: 2147483644 bytes, more than a call can take/],
];

for (const [name, call, type, message] of refused) {
  test(`refused: ${name}`, () => {
    assert.throws(call, (e) => e instanceof type && message.test(e.message));
  });
}

test("the interface's errors carry their reason and are OrsenaError", () => {
  try {
    o.publicKeyId(new Uint8Array(5));
    assert.fail("no error");
  } catch (e) {
    assert.ok(e instanceof o.OrsenaError && e instanceof o.OrsenaError.InvalidArgument);
    assert.equal(e.name, "OrsenaError.InvalidArgument");
    assert.equal(e.reason, "public_key must be 32 bytes, got 5");
  }
});

test("u64 values come back as bigint, u32 as numbers, in full range", () => {
  const sealed = o.sealWav(wav, o.SealMode.CIRCLE, seed, 2 ** 32 - 1, 2n ** 64n - 1n, 2 ** 32 - 1, 16000);
  const r = o.verifyWav(sealed, new o.Trust({ circleKey: seed, circleKeyId: 2 ** 32 - 1 }));
  assert.deepEqual([r.keyId, r.createdUnix, r.counter, r.nFrames], [2 ** 32 - 1, 2n ** 64n - 1n, 2 ** 32 - 1, 32000n]);
  assert.equal(o.decide(r.check), o.Verdict.VERIFIED);
});

test("records are immutable, have the records' defaults, and compare by value", () => {
  const t = new o.Trust();
  assert.deepEqual([t.circleKey, t.circleKeyId, t.pinnedPublicKey], [null, 0, null]);
  assert.throws(() => { t.circleKeyId = 5; }, TypeError);
  assert.ok(new o.Trust({ pinnedPublicKey: seed }).equals(new o.Trust({ pinnedPublicKey: seed.slice() })));
  assert.ok(!new o.Trust({ circleKeyId: 1 }).equals(new o.Trust()));
});

test("secrets appear in no text: toString, JSON, Node's inspection, error messages", () => {
  const t = new o.Trust({ circleKey: seed, circleKeyId: 9 });
  const shown = [String(t), JSON.stringify(t), inspect(t)];
  for (const text of shown) {
    assert.match(text, /circleKey/);
    assert.doesNotMatch(text, /1, 2, 3|0102030405/);
  }
  assert.equal(String(t), "Trust(circleKey=<secret>, circleKeyId=9, pinnedPublicKey=null)");
  assert.equal(String(new o.Trust()), "Trust(circleKey=null, circleKeyId=0, pinnedPublicKey=null)");
});

test("the caller's key is left as it was given", () => {
  const key = seed.slice();
  o.sealWav(wav, o.SealMode.CIRCLE, key, 1, 0n, 0, 16000);
  assert.deepEqual(key, seed);
});

// A library of its own over the same module, to reach what the interface cannot: a module that
// differs from the binding, an argument the library cannot decode, and a call that ends the
// instance.
function library(overrides) {
  return new rt.Library({
    library: "orsena_ffi",
    module: "orsena_ffi.wasm",
    checks: [["ffi_orsena_ffi_contract_version", "u32", 30]],
    buffers: ["ffi_orsena_ffi_buffer_alloc", "ffi_orsena_ffi_buffer_from_bytes", "ffi_orsena_ffi_buffer_free"],
    functions: {
      verify_wav: ["bind_orsena_ffi_fn_func_verify_wav", ["buffer", "buffer"], "buffer"],
      reserve: ["ffi_orsena_ffi_buffer_reserve", ["buffer", "u64"], "buffer"],
    },
    ...overrides,
  });
}

test("a module whose contract version or checksum differs is refused at load", async () => {
  await assert.rejects(library({ checks: [["ffi_orsena_ffi_contract_version", "u32", 29]] }).load(moduleBytes),
    (e) => e instanceof o.IncompatibleLibrary && /ffi_orsena_ffi_contract_version\(\) is 30, but this binding was generated for a module where it is 29/.test(e.message));
  await assert.rejects(library({ checks: [["bind_orsena_ffi_checksum_func_decide", "u16", 1]] }).load(moduleBytes),
    o.IncompatibleLibrary);
});

test("a call before init is an InternalError that says what to do", () => {
  assert.throws(() => library({}).call("verify_wav", [], null, null), (e) => e instanceof o.InternalError && /await init\(\)/.test(e.message));
});

test("an argument the library cannot decode is an InternalError with the library's message", async () => {
  const lib = library({});
  await lib.load(moduleBytes);
  const garbage = { bytes: new Uint8Array([7, 7]), secret: false, wholeString: false };
  assert.throws(() => lib.call("verify_wav", [rt.byteStringArg(wav, "wav"), garbage], () => null, null),
    (e) => e instanceof o.InternalError && /trust/.test(e.message));
});

test("a call that ends the instance is an InternalError, and the next call has a fresh one", async () => {
  const lib = library({});
  await lib.load(moduleBytes);
  // A capacity past what a buffer may have: an internal failure, which cannot unwind in the
  // module, so it ends the instance.
  assert.throws(() => lib.call("reserve", [rt.byteStringArg(new Uint8Array(3), "b"), 2n ** 63n], "bytes", null),
    (e) => e instanceof o.InternalError && /instance ended \(.*capacity overflow/.test(e.message));
  const kept = lib.call("reserve", [rt.byteStringArg(new Uint8Array([1, 2, 3]), "b"), 8n], "bytes", null);
  assert.deepEqual(kept, new Uint8Array([1, 2, 3]));
});

test("the module from each kind of source: bytes, a file URL, a path, both variants (by what the engine validates), the package's copy", async () => {
  const dist = path.join(userDir, "node_modules", "orsena", "dist");
  const simdBytes = new Uint8Array(readFileSync(path.join(dist, "orsena_ffi_simd.wasm")));
  const works = async (source) => {
    const lib = library({});
    await lib.load(source);
    return lib.call("reserve", [rt.byteStringArg(new Uint8Array([1, 2, 3]), "b"), 8n], "bytes", null);
  };
  assert.equal(rt.simdSupported(), true); // Node's V8 has SIMD
  for (const source of [moduleBytes, simdBytes, pathToFileURL(path.join(dist, "orsena_ffi.wasm")),
    path.join(dist, "orsena_ffi_simd.wasm"), undefined]) {
    assert.deepEqual(await works(source), new Uint8Array([1, 2, 3]), String(source));
  }
  // Given both, the SIMD one where the engine validates SIMD, the other where it does not: the
  // variant not chosen is never compiled (here it is not a module at all).
  const junk = new Uint8Array([1, 2, 3]);
  await library({}).load({ simd: simdBytes, portable: junk });
  await assert.rejects(library({}).load({ simd: junk, portable: moduleBytes }), WebAssembly.CompileError);
  const validate = WebAssembly.validate;
  WebAssembly.validate = () => false;
  try {
    assert.equal(rt.simdSupported(), false);
    await library({}).load({ simd: junk, portable: moduleBytes });
  } finally {
    WebAssembly.validate = validate;
  }
});

test("a byte string filled into a kept library buffer gives the digests of the same bytes passed whole, as slices grow and shrink", async () => {
  const ext = await import(pathToFileURL(path.join(userDir, "node_modules", "orsena", "dist", "orsena_ext.js")).href);
  const chunk = 1000;
  const kept = new rt.KeptBuffer();
  try {
    // Growing past the kept buffer's room makes a new one; shrinking reuses it.
    for (const [chunks, first] of [[2, 0], [8, 2], [3, 10], [17, 13], [1, 30]]) {
      const bytes = new Uint8Array(chunks * chunk - 7).map((_, i) => (i * 31 + first) & 0xff);
      const out = new Uint8Array(4 + chunks * 32).fill(0xee);
      const n = rt.withByteSource({ size: bytes.length, fill: (memory, at) => memory.set(bytes, at) }, kept, out, 4,
        (piece) => ext.chunkDigests(piece, BigInt(chunk), BigInt(first)));
      assert.equal(n, chunks * 32);
      assert.deepEqual(out.subarray(4), ext.chunkDigests(bytes, BigInt(chunk), BigInt(first)), `${chunks} chunks`);
      assert.deepEqual(out.subarray(0, 4), new Uint8Array(4).fill(0xee));
    }
    // Digests with no room for them are refused, and the next call still has a buffer to fill.
    const bytes = new Uint8Array(4 * chunk);
    assert.throws(() => rt.withByteSource({ size: bytes.length, fill: (m, at) => m.set(bytes, at) }, kept, new Uint8Array(64), 0,
      (piece) => ext.chunkDigests(piece, BigInt(chunk), 0n)), (e) => e instanceof rt.InternalError && /longer than the room/.test(e.message));
    // A fill that throws fails the call, its buffer returned to the library.
    assert.throws(() => rt.withByteSource({ size: 10, fill: () => { throw new Error("read failed"); } }, kept, new Uint8Array(32), 0,
      (piece) => ext.chunkDigests(piece, BigInt(chunk), 0n)), /read failed/);
    const out = new Uint8Array(32);
    rt.withByteSource({ size: chunk, fill: (m, at) => m.set(bytes.subarray(0, chunk), at) }, kept, out, 0,
      (piece) => ext.chunkDigests(piece, BigInt(chunk), 0n));
    assert.deepEqual(out, ext.chunkDigests(bytes.subarray(0, chunk), BigInt(chunk), 0n));
  } finally {
    kept.release();
  }
});

// The layer over the generated functions: the tool's defaults when sealing, and what it passes
// on from the library: the key the seal names chosen among several, the verdict and the
// contact, the modified ranges, the words, the key files, and verification of a Blob in slices
// with workers.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdtempSync, openAsBlob, openSync, readFileSync, utimesSync, writeFileSync, writeSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { orsena as o } from "./package.mjs";

const wav = new Uint8Array(readFileSync(path.join(process.env.ORSENA_ROOT, "tests", "data", "voice_16k.wav")));
const key = (n) => new Uint8Array(32).fill(n);
const circle = key(1);
const seed = key(2);

test("seal: circle mode with the key's own id and one-second chunks, public mode, the time now", () => {
  const r = o.verify(o.seal(wav, { circleKey: circle, createdUnix: 5n }), { circleKeys: [circle] });
  assert.deepEqual([o.SealCheck[r.check], r.keyId, r.chunkFrames, r.nChunks, r.createdUnix], ["VALID", o.circleKeyId(circle), 16000, 2, 5n]);
  const p = o.verify(o.seal(wav, { seed, counter: 9 }), { pinnedPublicKeys: [o.publicKey(seed)] });
  assert.deepEqual([o.SealCheck[p.check], p.mode, p.counter], ["VALID", "public", 9]);
  assert.ok(p.createdUnix > 1_700_000_000n, "the time now by default");
  assert.throws(() => o.seal(wav, { circleKey: circle, seed }), /exactly one of circleKey/);
  assert.throws(() => o.seal(wav, {}), /exactly one of circleKey/);
});

const byCircle = o.seal(wav, { circleKey: circle, createdUnix: 0n });

test("seal: a sealed recording is refused, naming its seal, unless replaceSeal", () => {
  const id = o.circleKeyId(circle) >>> 0;
  assert.throws(() => o.seal(byCircle, { seed }), (e) => e instanceof o.AlreadySealed && e.mode === "circle" && e.keyId === id &&
    e.message === `already sealed, circle mode, key id 0x${id.toString(16).padStart(8, "0")} (${id}); replaceSeal: true replaces it`);
  const resealed = o.seal(byCircle, { seed, replaceSeal: true });
  assert.equal(o.Verdict[o.verify(resealed, { pinnedPublicKeys: [o.publicKey(seed)] }).verdict], "VERIFIED");
});
test("sealFile: the bytes seal gives, which are the contract's sealWav with the tool's defaults, read in slices", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "orsena-seal-"));
  const input = path.join(dir, "in.wav");
  writeFileSync(input, wav);
  for (const [options, mode, keyId, chunkFrames] of [
    [{ circleKey: circle, createdUnix: 7n }, o.SealMode.CIRCLE, o.circleKeyId(circle), 16000],
    [{ circleKey: circle, keyId: 0x1234, createdUnix: 7n, chunkFrames: 999 }, o.SealMode.CIRCLE, 0x1234, 999],
    [{ seed, createdUnix: 7n, counter: 3 }, o.SealMode.PUBLIC, 0, 16000],
  ]) {
    const key = options.circleKey ?? options.seed;
    const expected = o.sealWav(wav, mode, key, keyId, 7n, options.counter ?? 0, chunkFrames);
    assert.deepEqual(o.seal(wav, options), expected);
    for (const blob of [new Blob([wav]), await openAsBlob(input)]) {
      for (const workers of [0, 2]) {
        const sealed = await o.sealFile(blob, { ...options, workers });
        assert.ok(sealed instanceof Blob);
        assert.deepEqual(new Uint8Array(await sealed.arrayBuffer()), expected);
      }
    }
  }
  await assert.rejects(o.sealFile(new Blob([byCircle]), { seed }), (e) => e instanceof o.AlreadySealed && e.mode === "circle" &&
    e.keyId === o.circleKeyId(circle) >>> 0);
  const replaced = await o.sealFile(new Blob([byCircle]), { seed, createdUnix: 0n, replaceSeal: true });
  assert.deepEqual(new Uint8Array(await replaced.arrayBuffer()), o.seal(wav, { seed, createdUnix: 0n }));
  await assert.rejects(o.sealFile(new Blob([wav]), { circleKey: circle.subarray(1) }),
    (e) => e instanceof o.OrsenaError.InvalidArgument && e.reason === "circleKey must be 32 bytes, got 31");
  await assert.rejects(o.sealFile(wav, { seed }), TypeError);
  assert.equal(o.keyIdText(1023756926), "0x3d054a7e (1023756926)");
  assert.equal(o.secondsText(2001n, 2000), "1.001 s"); // 1.0005 s, rounded half up as the tool does
  assert.throws(() => o.secondsText(2000, 0), (e) => e instanceof o.OrsenaError.InvalidArgument);
  assert.equal(o.clockText(44100n * 3723n, 44100), "1:02:03.000");
  assert.equal(o.dateText(1766052000n), "2025-12-18 10:00:00 UTC");
  assert.equal(o.dateText(253402300800n), "253402300800 (not a date)");
});

const bySeed = o.seal(wav, { seed, createdUnix: 0n });
const choices = [
  // name, file, keys, the check of the report returned
  ["the circle key the seal names, given second", byCircle, { circleKeys: [key(7), circle] }, "VALID"],
  ["a circle key given with the id it answers to", byCircle, { circleKeys: [{ key: circle, keyId: o.circleKeyId(circle) }] }, "VALID"],
  ["the pinned key the seal carries, given after another", bySeed, { pinnedPublicKeys: [o.publicKey(key(8)), o.publicKey(seed)] }, "VALID"],
  ["a public seal among circle keys and pins", bySeed, { circleKeys: [circle], pinnedPublicKeys: [o.publicKey(seed)] }, "VALID"],
  ["no key the seal names: the first key's report", bySeed, { pinnedPublicKeys: [o.publicKey(key(8)), o.publicKey(key(9))] }, "UNKNOWN_KEY"],
  ["no key at all", byCircle, {}, "UNKNOWN_KEY"],
  ["a circle key under another's id is not taken for it", byCircle, { circleKeys: [key(7), { key: key(6), keyId: o.circleKeyId(circle) }] }, "INVALID"],
  // Two circle keys under one id, the one that sealed second: the library tries both.
  ["key B of two under the same id, A given first", o.seal(wav, { circleKey: key(11), keyId: 7, createdUnix: 0n }),
    { circleKeys: [{ key: key(10), keyId: 7 }, { key: key(11), keyId: 7 }] }, "VALID"],
];
for (const [name, file, keys, check] of choices) {
  test(`verify: ${name}`, () => {
    assert.equal(o.SealCheck[o.verify(file, keys).check], check);
  });
}

// The library's ranges: a file of 11 chunks of 3000 frames (the last of 2000), one sample
// changed in each of chunks 0, 1, 2, 5 and 10.
test("modifiedRanges: runs of chunks as one range, the last cut at the end of the audio, in the tool's milliseconds", () => {
  const sealed = o.seal(wav, { circleKey: circle, createdUnix: 0n, chunkFrames: 3000 });
  const data = Buffer.from(sealed).indexOf("data") + 8;
  const edited = sealed.slice();
  for (const c of [0, 1, 2, 5, 10]) edited[data + 2 * (3000 * c + 7)] ^= 1;
  const v = o.verify(edited, { circleKeys: [circle] });
  assert.equal(o.Verdict[v.verdict], "ALERT");
  const ranges = o.modifiedRanges(v).map((x) => [x.firstChunk, x.lastChunk, x.startFrame, x.endFrame, x.startSeconds, x.endSeconds]);
  assert.deepEqual(ranges, [[0, 2, 0n, 9000n, 0, 0.563], [5, 5, 15000n, 18000n, 0.938, 1.125], [10, 10, 30000n, 32000n, 1.875, 2]]);
  assert.deepEqual(o.modifiedRanges(o.verify(sealed, { circleKeys: [circle] })), []);
  // The names of earlier versions.
  assert.deepEqual(v.modifiedRanges.map((x) => [x.start, x.end]), [[0, 0.563], [0.938, 1.125], [1.875, 2]]);
  assert.throws(() => o.modifiedRanges(v.report), /takes the Verification/);
});

test("reasonText: the tool's words, and the reason's name for one it does not know", () => {
  const base = o.verifyWav(wav, new o.Trust());
  assert.equal(o.reasonText(base), "the file carries no seal");
  assert.equal(o.reasonText(new o.Report({ ...base, reason: "untrusted_key", mode: "public" }), true), "signed by a key other than the one you pinned");
  assert.equal(o.reasonText(new o.Report({ ...base, reason: "something_new" })), "something_new");
});

test("verify: the verdict with the contact's options, the contact who sealed, a refuted claim", () => {
  const keys = { contacts: [new o.ContactKey({ name: "Ana", publicKey: o.publicKey(seed), alwaysSeals: true }),
    new o.ContactKey({ name: "Bo", publicKey: o.publicKey(key(8)), alwaysSeals: true, strict: true })] };
  const v = o.verify(bySeed, keys);
  assert.deepEqual([o.Verdict[v.verdict], v.contact, v.sealedBy, v.refutedClaim], ["VERIFIED", "Ana", ["Ana"], null]);
  const claimed = o.verify(bySeed, { ...keys, claimed: "Bo" });
  assert.deepEqual([claimed.contact, claimed.refutedClaim], ["Ana", "Bo"]);
  // An unsealed file said to come from Bo, who always seals, strictly: an alert.
  assert.equal(o.Verdict[o.verify(wav, { ...keys, claimed: "Bo" }).verdict], "ALERT");
  assert.equal(o.Verdict[o.verify(wav, { contact: new o.Contact({ alwaysSeals: true, strict: false }) }).verdict], "WARNING");
  assert.throws(() => o.verify(bySeed, { pinnedPublicKeys: o.publicKey(seed) }), /pinnedPublicKeys takes several keys/);
});

test("a recording too large for one buffer is refused before the call, naming what takes it", () => {
  const huge = new Uint8Array(2 ** 31); // not written: its pages are never touched
  assert.throws(() => o.verify(huge), (e) => e instanceof RangeError && /2147483648 bytes, more than the library takes in one buffer.*verifyFile/.test(e.message));
  assert.throws(() => o.seal(huge, { seed }), (e) => e instanceof RangeError && /seal: the recording is 2147483648 bytes/.test(e.message));
  assert.throws(() => o.verifyWav(huge, new o.Trust()), (e) => e instanceof RangeError && /wav: 2147483648 bytes, more than one buffer can pass/.test(e.message));
});

test("verifyFile: the same verification as verify, in the calling thread or in workers, with progress to the end", async () => {
  const edited = byCircle.slice();
  edited[Buffer.from(byCircle).indexOf("data") + 8 + 2 * 20000] ^= 1;
  const cases = [[byCircle, { circleKeys: [circle] }], [edited, { circleKeys: [circle] }], [bySeed, {}], [wav, {}],
    [byCircle.subarray(0, 30), {}]];
  for (const [file, keys] of cases) {
    let whole;
    try {
      whole = o.verify(file, keys);
    } catch (e) {
      for (const workers of [0, 3]) await assert.rejects(o.verifyFile(new Blob([file]), keys, { workers }), (f) => f instanceof o.OrsenaError && f.reason === e.reason);
      continue;
    }
    for (const workers of [0, 1, 3]) {
      const heard = [];
      const v = await o.verifyFile(new Blob([file]), keys, { workers, onProgress: (done, total) => heard.push([done, total]) });
      assert.deepEqual([o.Verdict[v.verdict], String(v.report), v.modifiedRanges], [o.Verdict[whole.verdict], String(whole.report), whole.modifiedRanges]);
      if (heard.length > 0) assert.equal(heard.at(-1)[0], heard.at(-1)[1]);
    }
  }
  await assert.rejects(o.verifyFile(byCircle), TypeError);
});

// 32 MB of 48 kHz mono in one-second chunks: four pieces of the 87 chunks that verifyFile reads
// at a time, which its workers get as they finish them, some read by the calling thread and some
// by the workers themselves, and whose digests come back in any order.
test("verifyFile: a recording of several pieces, edited in the first, a middle and the last, gives verify's ranges with any number of workers", async () => {
  const frames = 16_000_000;
  const raw = new Uint8Array(44 + 2 * frames);
  const d = new DataView(raw.buffer);
  for (const [text, at] of [["RIFF", 0], ["WAVEfmt ", 8], ["data", 36]]) raw.set(new TextEncoder().encode(text), at);
  for (const [at, v] of [[4, 36 + 2 * frames], [16, 16], [24, 48000], [28, 96000], [40, 2 * frames]]) d.setUint32(at, v, true);
  for (const [at, v] of [[20, 1], [22, 1], [32, 2], [34, 16]]) d.setUint16(at, v, true);
  const sealed = o.seal(raw, { circleKey: circle, createdUnix: 0n });
  const audio = Buffer.from(sealed).indexOf("data") + 8;
  for (const chunk of [3, 100, 333]) sealed[audio + chunk * 96000 + 10] ^= 1;
  const whole = o.verify(sealed, { circleKeys: [circle] });
  assert.deepEqual(Array.from(whole.report.modifiedChunks), [3, 100, 333]);
  for (const workers of [0, 1, 2, 5]) {
    const v = await o.verifyFile(new Blob([sealed]), { circleKeys: [circle] }, { workers });
    assert.deepEqual([o.Verdict[v.verdict], String(v.report), v.modifiedRanges], [o.Verdict[whole.verdict], String(whole.report), whole.modifiedRanges], `${workers} workers`);
  }
});

// Detached seals and excerpts, made by the native tool from recordings this package sealed.
const tool = path.join(process.env.ORSENA_ROOT, "build", "default", "cli", "orsena");
const made = mkdtempSync(path.join(os.tmpdir(), "orsena-cut-"));
const at = (name) => path.join(made, name);
const flip = (bytes, frame) => {
  const out = bytes.slice();
  out[Buffer.from(out).indexOf("data") + 8 + 2 * frame] ^= 1;
  return out;
};
const apart = o.seal(wav, { circleKey: circle, createdUnix: 0n, chunkFrames: 4000 });
writeFileSync(at("apart.wav"), apart);
writeFileSync(at("plain.wav"), wav);
writeFileSync(at("circle.key"), o.keyFileText(o.KeyKind.CIRCLE_KEY, circle), { mode: 0o600 });
execFileSync(tool, ["seal", at("plain.wav"), "--detached", "-o", at("plain.wav.orsn"), "--circle-key", at("circle.key"),
  "--created", "0"], { stdio: "ignore" });
const detached = new Uint8Array(readFileSync(at("plain.wav.orsn")));
execFileSync(tool, ["cut", at("apart.wav"), "--from", "1", "--to", "2", "-o", at("clip.wav")], { stdio: "ignore" });
const clip = new Uint8Array(readFileSync(at("clip.wav")));
writeFileSync(at("clip-edited.wav"), flip(clip, 5000)); // the clip's second chunk: the original's fifth
const clipEdited = new Uint8Array(readFileSync(at("clip-edited.wav")));

test("verify and verifyFile with a detached seal: a copy without its seal checked against it, an edit found in it", async () => {
  const keys = { circleKeys: [circle] };
  const edited = flip(wav, 20000);
  for (const [file, verdict, ranges] of [[wav, "VERIFIED", []], [edited, "ALERT", [[1, 1]]], [apart, "VERIFIED", []]]) {
    const v = o.verify(file, keys, { seal: detached });
    assert.deepEqual([o.Verdict[v.verdict], v.modifiedRanges.map((r) => [r.firstChunk, r.lastChunk])], [verdict, ranges]);
    for (const seal of [detached, new Blob([detached])]) {
      const f = await o.verifyFile(new Blob([file]), keys, { seal });
      assert.deepEqual([o.Verdict[f.verdict], String(f.report), f.modifiedRanges], [o.Verdict[v.verdict], String(v.report), v.modifiedRanges]);
    }
  }
  // Without it, the copy is what it is: unsealed.
  assert.equal(o.Verdict[o.verify(wav, keys).verdict], "UNSEALED");
  await assert.rejects(o.verifyFile(new Blob([wav]), keys, { seal: detached.subarray(0, 10) }),
    (e) => e instanceof o.OrsenaError.InvalidArgument && e.reason.startsWith("seal: "));
});

test("an excerpt: where it lies in the original and where it changed there, alike whole, in slices and in workers", async () => {
  const keys = { circleKeys: [circle] };
  // The recording is 32000 frames at 16 kHz, in chunks of 4000: the clip is its second second.
  const place = { firstChunk: 4, nChunks: 4, ofChunks: 8, startFrame: 16000n, endFrame: 32000n, ofFrames: 32000n,
    startSeconds: 1, endSeconds: 2, ofSeconds: 2 };
  for (const [file, verdict, inClip, inOriginal] of [[clip, "VERIFIED", [], []], [clipEdited, "ALERT", [[1, 1, 0.25, 0.5]], [[5, 5, 1.25, 1.5]]]]) {
    const whole = o.verify(file, keys);
    const ranges = (list) => list.map((r) => [r.firstChunk, r.lastChunk, r.startSeconds, r.endSeconds]);
    assert.equal(o.Verdict[whole.verdict], verdict);
    assert.deepEqual(ranges(whole.modifiedRanges), inClip);
    const { modifiedRanges, ...where } = whole.excerpt;
    assert.deepEqual(where, place);
    assert.deepEqual(ranges(modifiedRanges), inOriginal);
    const blobs = [new Blob([file]), await openAsBlob(at(file === clip ? "clip.wav" : "clip-edited.wav"))];
    for (const blob of blobs) {
      for (const workers of [0, 3]) {
        const v = await o.verifyFile(blob, keys, { workers });
        assert.deepEqual([o.Verdict[v.verdict], String(v.report), v.modifiedRanges, v.excerpt], [verdict, String(whole.report), whole.modifiedRanges, whole.excerpt]);
      }
    }
  }
  assert.equal(o.verify(apart, keys).excerpt, null, "a whole recording is no excerpt");
});

// A recording of several of verifyFile's pieces (100 one-second chunks of 16 kHz mono, 3.2 MB),
// sealed, and a copy with one sample changed in chunk 70, in the third piece.
function longRecording() {
  const frames = 100 * 16000;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + 2 * frames, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(2 * frames, 40);
  const audio = new Uint8Array(2 * frames).map((_, i) => (i * 2654435761) >>> 24);
  const sealed = o.seal(new Uint8Array(Buffer.concat([header, audio])), { circleKey: circle, createdUnix: 0n });
  const edited = sealed.slice();
  edited[Buffer.from(sealed).indexOf("data") + 8 + 2 * (70 * 16000 + 5)] ^= 1;
  return [sealed, edited];
}

test("verifyFile in Node: a file's path (read with file handles) and a Blob of it (which cannot be posted to a worker), over several pieces, in the calling thread and in workers", async () => {
  const folder = mkdtempSync(path.join(os.tmpdir(), "orsena-"));
  for (const [i, bytes] of longRecording().entries()) {
    const file = path.join(folder, `${i}.wav`);
    writeFileSync(file, bytes);
    const whole = o.verify(bytes, { circleKeys: [circle] });
    assert.equal(whole.modifiedRanges.length, i);
    for (const workers of [0, 3]) {
      for (const given of [file, await openAsBlob(file)]) {
        const heard = [];
        const v = await o.verifyFile(given, { circleKeys: [circle] }, { workers, onProgress: (done, total) => heard.push([done, total]) });
        assert.deepEqual([o.Verdict[v.verdict], String(v.report), v.modifiedRanges], [o.Verdict[whole.verdict], String(whole.report), whole.modifiedRanges],
          `${typeof given} with ${workers} workers`);
        assert.deepEqual(heard.at(-1), [3_200_000, 3_200_000]);
      }
    }
  }
});

test("verifyFile of a path: a file that changes while it is read is refused; a folder or a missing file is an error, as in Node", async () => {
  const folder = mkdtempSync(path.join(os.tmpdir(), "orsena-"));
  const file = path.join(folder, "sealed.wav");
  writeFileSync(file, byCircle);
  // One byte of the audio written in place once the file's chunks are found: its size stays,
  // its time of change does not (set in the past first, as a clock tick can outlast the test).
  const write = (at) => {
    const fd = openSync(file, "r+");
    writeSync(fd, new Uint8Array([byCircle[at] ^ 1]), 0, 1, at);
    closeSync(fd);
  };
  for (const workers of [0, 2]) {
    writeFileSync(file, byCircle);
    utimesSync(file, 1_000_000_000, 1_000_000_000);
    await assert.rejects(o.verifyFile(file, { circleKeys: [circle] }, { workers, onAudio: (a) => write(a.offset + 100) }),
      (e) => e.message === `${file}: the recording changed while it was read`);
  }
  await assert.rejects(o.verifyFile(folder), (e) => e instanceof TypeError && e.message === `verifyFile: ${folder} is not a regular file`);
  await assert.rejects(o.verifyFile(path.join(folder, "none.wav")), (e) => e.code === "ENOENT");
});

test("verifyFile: an abort stops it, and its workers, with the signal's reason", async () => {
  const stop = new AbortController();
  const running = o.verifyFile(new Blob([byCircle]), { circleKeys: [circle] }, { workers: 2, signal: stop.signal, onAudio: () => stop.abort(new Error("stopped")) });
  await assert.rejects(running, /stopped/);
});

test("key files: the tool's typed files and the older forms read as the kind asked for, another kind refused naming both", () => {
  const pub = o.publicKey(seed);
  const text = o.keyFileText(o.KeyKind.SPEAKER_PUBLIC_KEY, pub);
  assert.match(text, /^orsena speaker public key, key id 0x[0-9a-f]{8} \(\d+\)\n[0-9a-f]{64}\n$/);
  const read = o.readKeyFile(new TextEncoder().encode(text), o.KeyKind.SPEAKER_PUBLIC_KEY);
  assert.deepEqual([read.typed, read.key, read.keyId], [true, pub, o.publicKeyId(pub)]);
  for (const older of [circle, new TextEncoder().encode(Buffer.from(circle).toString("hex") + "\n")]) {
    const k = o.readKeyFile(older, o.KeyKind.CIRCLE_KEY);
    assert.deepEqual([k.typed, k.key, k.keyId], [false, circle, o.circleKeyId(circle)]);
  }
  assert.throws(() => o.readKeyFile(new TextEncoder().encode(text), o.KeyKind.CIRCLE_KEY),
    (e) => e instanceof o.OrsenaError.InvalidArgument && /holds a speaker public key, where a circle key is needed/.test(e.reason));
  assert.throws(() => o.readKeyFile(new Uint8Array(40), o.KeyKind.CIRCLE_KEY), (e) => e instanceof o.OrsenaError && /this one holds 40 bytes/.test(e.reason));
});

test("readKey: a key file given as a Blob", async () => {
  const text = o.keyFileText(o.KeyKind.CIRCLE_KEY, circle);
  assert.deepEqual((await o.readKey(new Blob([text]), o.KeyKind.CIRCLE_KEY)).key, circle);
  await assert.rejects(o.readKey(new Blob([text]), o.KeyKind.SPEAKER_SEED), /holds a circle key, where a speaker seed is needed/);
});

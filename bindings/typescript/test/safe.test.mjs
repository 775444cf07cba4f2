// The layer over the generated functions: the tool's defaults when sealing, the key the seal
// names chosen among several, and the modified time ranges of a report.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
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
];
for (const [name, file, keys, check] of choices) {
  test(`verify: ${name}`, () => {
    assert.equal(o.SealCheck[o.verify(file, keys).check], check);
  });
}

test("modifiedRanges: runs of chunks as one range, the last cut at the end of the audio", () => {
  const base = o.verifyWav(byCircle, new o.Trust());
  const report = (chunks, chunkFrames = 3000) => new o.Report({ ...base, chunkFrames, nChunks: 11, modifiedChunks: chunks });
  const ranges = (r) => o.modifiedRanges(r).map((x) => [x.startFrame, x.endFrame, x.start, x.end]);
  assert.deepEqual(ranges(report([0, 1, 2, 5, 10])), [[0n, 9000n, 0, 0.563], [15000n, 18000n, 0.938, 1.125], [30000n, 32000n, 1.875, 2]]);
  assert.deepEqual(ranges(report([])), []);
  assert.deepEqual(ranges(new o.Report({ ...base, chunkFrames: null, modifiedChunks: [] })), []);
});

test("reasonText: the tool's words, and the reason's name for one it does not know", () => {
  const base = o.verifyWav(wav, new o.Trust());
  assert.equal(o.reasonText(base), "the file carries no seal");
  assert.equal(o.reasonText(new o.Report({ ...base, reason: "untrusted_key", mode: "public" }), true), "signed by a key other than the one you pinned");
  assert.equal(o.reasonText(new o.Report({ ...base, reason: "something_new" })), "something_new");
});

// The WebAssembly module against the native library on the same cases: the sealed bytes are the
// same (by their SHA-256) and so is every field of every report, as native_cases.py recorded
// them through the native library's Python binding.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { orsena as o } from "./package.mjs";

const cases = JSON.parse(readFileSync(process.env.ORSENA_NATIVE_CASES, "utf8"));
const hex = (s) => Uint8Array.from(Buffer.from(s, "hex"));

function plain(r) {
  const out = {};
  for (const [k, v] of Object.entries(r)) {
    if (k === "check") out[k] = o.SealCheck[v];
    else if (typeof v === "bigint") out[k] = v.toString();
    else if (v instanceof Uint8Array) out[k] = Buffer.from(v).toString("hex");
    else out[k] = Array.isArray(v) ? [...v] : v;
  }
  return out;
}

function outcome(call) {
  try {
    return { report: plain(call()) };
  } catch (e) {
    if (!(e instanceof o.OrsenaError)) throw e;
    return { error: e.name.split(".")[1], reason: e.reason };
  }
}

test("there are cases, of every kind", () => {
  assert.ok(cases.length > 20);
  assert.ok(cases.some((c) => c.sealError) && cases.some((c) => c.verifyFlipped));
});

for (const c of cases) {
  test(c.name, () => {
    const wav = Uint8Array.from(Buffer.from(c.wav, "base64"));
    const key = hex(c.key);
    const mode = o.SealMode[c.mode];
    let sealed;
    try {
      sealed = o.sealWav(wav, mode, key, c.keyId, BigInt(c.createdUnix), c.counter, c.chunkFrames);
    } catch (e) {
      assert.ok(e instanceof o.OrsenaError, String(e));
      assert.deepEqual([e.name.split(".")[1], e.reason], c.sealError);
      return;
    }
    assert.equal(c.sealError, undefined);
    assert.equal(createHash("sha256").update(sealed).digest("hex"), c.sealedSha256);
    const trust = (k) => mode === o.SealMode.CIRCLE
      ? new o.Trust({ circleKey: k, circleKeyId: c.keyId })
      : new o.Trust({ pinnedPublicKey: o.publicKey(k) });
    assert.deepEqual(outcome(() => o.verifyWav(sealed, trust(key))), c.verify);
    assert.deepEqual(outcome(() => o.verifyWav(sealed, trust(hex(c.otherKey)))), c.verifyOtherKey);
    assert.deepEqual(outcome(() => o.verifyWav(wav, trust(key))), c.verifyUnsealed);
    if (c.flipAt !== undefined) {
      const edited = sealed.slice();
      edited[c.flipAt] ^= 1;
      assert.deepEqual(outcome(() => o.verifyWav(edited, trust(key))), c.verifyFlipped);
    }
  });
}

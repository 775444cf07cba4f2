// Every case of the table the tool's JSON lines define (tests/cases/make_cases.py), verified
// through the package's safe layer as a Node user would: the recording read in pieces by
// verifyFile (from its path, and from a Blob of it), keys read from the tool's key files through the
// library, contacts, claims and detached seals passed as they are. Each field of the tool's line must come out
// the same, as in the Python and Kotlin tests of the same table.
import assert from "node:assert/strict";
import { existsSync, openAsBlob, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { orsena as o } from "./package.mjs";

const folder = process.env.ORSENA_CASES;
if (!folder || !existsSync(path.join(folder, "cases.json"))) {
  throw new Error("ORSENA_CASES names the folder where tests/cases/make_cases.py wrote cases.json");
}
const cases = JSON.parse(readFileSync(path.join(folder, "cases.json"), "utf8"));
const hex = (s) => Uint8Array.from(Buffer.from(s, "hex"));
const key = (name) => o.readKeyFile(new Uint8Array(readFileSync(path.join(folder, name))), o.KeyKind.CIRCLE_KEY).key;
// CHECK_NAME as the tool's JSON spells it: CheckName.
const words = (upper) => upper.split("_").map((w) => w[0] + w.slice(1).toLowerCase()).join("");
const number = (v) => (v === null ? null : Number(v));

test("the table has cases, the A-then-B case among them", () => {
  assert.ok(cases.length > 10);
  assert.ok(cases.some((c) => c.circle_keys.length === 2 && c.circle_keys.every((k) => k.key_id === 7)));
});

for (const c of cases) {
  test(c.name, async () => {
    const keys = {
      circleKeys: c.circle_keys.map((k) => (k.key_id === null ? key(k.key_file) : { key: key(k.key_file), keyId: k.key_id })),
      pinnedPublicKeys: c.pins.map(hex),
      contact: c.always_seals ? new o.Contact({ alwaysSeals: true, strict: c.strict }) : null,
      contacts: c.contacts.map((k) => new o.ContactKey({
        name: k.name,
        publicKey: k.public_key === undefined ? null : hex(k.public_key),
        circleKey: k.key_file === undefined ? null : key(k.key_file),
        keyId: null,
        alwaysSeals: k.always_seals,
        strict: k.strict,
      })),
      claimed: c.claimed,
    };
    const file = path.join(folder, c.file);
    // A row with a detached seal is checked against it, in place of any the file carries.
    const seal = c.seal ? { seal: new Uint8Array(readFileSync(path.join(folder, c.seal))) } : {};
    // The file's path, as a Node user gives it, and a Blob of it, read by the calling thread for
    // the workers.
    for (const [how, workers] of [["path", 0], ["path", 2], ["Blob", 2]]) {
      const v = await o.verifyFile(how === "path" ? file : await openAsBlob(file), keys, { workers, ...seal });
      const r = v.report;
      const got = {
        verdict: words(o.Verdict[v.verdict]),
        check: words(o.SealCheck[r.check]),
        reason: r.reason, mode: r.mode, key_id: r.keyId, created_unix: number(r.createdUnix),
        counter: number(r.counter), sample_rate: r.sampleRate, channels: r.channels,
        n_frames: number(r.nFrames), chunk_frames: number(r.chunkFrames), n_chunks: number(r.nChunks),
        authenticated: r.authenticated, authenticator_valid: r.authenticatorValid,
        content_matches: r.contentMatches, modified_chunks: [...r.modifiedChunks].map(Number),
        modified_ranges: v.modifiedRanges.map((m) => ({ first_chunk: m.firstChunk, last_chunk: m.lastChunk,
          start_seconds: m.startSeconds, end_seconds: m.endSeconds })),
        embedded_public_key: r.embeddedPublicKey === null ? null : Buffer.from(r.embeddedPublicKey).toString("hex"),
        contact: v.contact,
      };
      if (v.refutedClaim !== null) got.refuted_claim = v.refutedClaim;
      if (v.excerpt !== null) {
        const e = v.excerpt;
        got.excerpt = { first_chunk: e.firstChunk, n_chunks: e.nChunks, of_chunks: e.ofChunks,
          start_seconds: e.startSeconds, end_seconds: e.endSeconds, of_seconds: e.ofSeconds };
      }
      assert.deepEqual(got, c.expected, `its ${how}, ${workers} workers`);
      // The same answer from the whole-buffer call.
      const whole = o.verify(new Uint8Array(readFileSync(file)), keys, seal);
      assert.deepEqual([whole.verdict, String(whole.report), whole.modifiedRanges, whole.contact, whole.refutedClaim, whole.excerpt],
        [v.verdict, String(v.report), v.modifiedRanges, v.contact, v.refutedClaim, v.excerpt]);
    }
  });
}

test("the contacts file the tool writes is read and written as the tool does", async () => {
  const table = JSON.parse(readFileSync(path.join(folder, "contacts_tool.json"), "utf8"));
  const text = readFileSync(path.join(folder, table.file), "utf8");
  const read = o.readContacts(new Uint8Array(readFileSync(path.join(folder, table.file))));
  assert.deepEqual(read.map((c) => ({ name: c.name, kind: c.kind, publicKey: c.publicKey, keyFile: c.keyFile,
    keyId: c.keyId, alwaysSeals: c.alwaysSeals, strict: c.strict })), table.contacts.map((c) => ({
    name: c.name,
    kind: c.public_key === undefined ? o.KeyKind.CIRCLE_KEY : o.KeyKind.SPEAKER_PUBLIC_KEY,
    publicKey: c.public_key === undefined ? null : hex(c.public_key),
    keyFile: c.key_file === undefined ? null : path.join(folder, c.key_file),
    keyId: c.key_id, alwaysSeals: c.always_seals, strict: c.strict,
  })));
  // The lines written here are the tool's own.
  assert.equal(read.map((c) => o.contactsLine(c) + "\n").join(""), text);
  const keys = await o.contactKeys(o.readContacts(text), (f) => new Uint8Array(readFileSync(path.resolve(folder, f))));
  const family = keys.find((k) => k.name === "the family");
  assert.deepEqual([family.circleKey, family.keyId, family.strict], [key("family.key"), 7, true]);
  assert.throws(() => o.readContacts("Alice speaker 00\n"),
    (e) => e instanceof o.OrsenaError.InvalidArgument && e.reason === "line 1: a speaker's public key is 64 hex digits, not 00");
  await assert.rejects(o.contactKeys(o.readContacts("fam circle nowhere.key\n"), () => { throw new Error("no such file"); }),
    (e) => e instanceof o.OrsenaError.InvalidArgument && e.reason === "nowhere.key: no such file (the key file of the contact fam)");
});

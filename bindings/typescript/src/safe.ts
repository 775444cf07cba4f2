// The layer most callers want over the generated functions. It only wraps the library: the key
// a seal names among several, the verdict, the contact, the modified ranges and their times, the
// words of a reason, the key files, and verification in pieces are all the library's
// (orsena_ext); what is here is the argument shapes, reading a Blob in slices, and the workers.

import {
  Contact,
  OrsenaError,
  Report,
  SealCheck,
  Verdict,
  circleKeyId,
  publicKey,
  publicKeyId,
} from "./orsena.js";
import * as ext from "./orsena_ext.js";
import * as rt from "./runtime.js";
import { type DigestJob, type DigestReply, PIECE, chunksPerPiece, digestRange, fileSource, readSlice } from "./digest_worker.js";
import workerSource from "./worker_source.js";

// The whole-buffer calls take the recording in one buffer, whose length the library counts in a
// signed 32-bit integer: a longer one is refused before anything is copied, saying what does
// take it.
function checkWhole(wav: unknown, call: string, instead: string): void {
  const n = wav instanceof Uint8Array || ArrayBuffer.isView(wav) ? (wav as ArrayBufferView).byteLength
    : wav instanceof ArrayBuffer ? wav.byteLength : -1;
  if (n > rt.MAX_BUFFER) {
    throw new RangeError(`${call}: the recording is ${n} bytes, more than the library takes in one buffer ` +
      `(${rt.MAX_BUFFER} bytes, 2 GiB less one); ${instead}`);
  }
}

export type SealOptions = {
  /** The 32-byte circle secret: seals in circle mode. Give it or `seed`, not both. */
  circleKey?: Uint8Array;
  /** The speaker's 32-byte Ed25519 seed: seals in public mode. */
  seed?: Uint8Array;
  /** The key id a circle-mode manifest carries; by default the circle key's recommended one. */
  keyId?: number;
  /** The declared creation time, in seconds since 1970; by default now. */
  createdUnix?: bigint;
  /** The declared counter; by default 0. */
  counter?: number;
  /** Frames per chunk, the unit of tamper localisation; by default one second of audio. */
  chunkFrames?: number;
  /** Replace the seal the recording carries, if any; without it a sealed recording is refused
   * (`AlreadySealed`), as the tool refuses it. */
  replaceSeal?: boolean;
};

/** The recording already carries a seal, which sealing again would replace (perhaps another
 * speaker's): give `replaceSeal: true` to replace it. `mode` and `keyId` are those the seal
 * declares, or null when its seal chunk cannot be read; the words are the library's, as the tool
 * shows them. */
export class AlreadySealed extends Error {
  constructor(readonly mode: string | null, readonly keyId: number | null, text: string) {
    super(text + "; replaceSeal: true replaces it");
    this.name = "AlreadySealed";
  }
}

// How to seal, as the library takes it: what is not given is left to its defaults, the tool's.
function sealWith(options: SealOptions): ext.SealWith {
  const { circleKey, seed } = options;
  if ((circleKey === undefined) === (seed === undefined)) {
    throw new TypeError("seal: give exactly one of circleKey (circle mode) and seed (public mode)");
  }
  if (seed !== undefined && options.keyId !== undefined) {
    throw new TypeError("seal: keyId goes with circleKey only; a public seal declares the key id of its public key");
  }
  return new ext.SealWith({
    mode: circleKey !== undefined ? ext.SealMode.CIRCLE : ext.SealMode.PUBLIC,
    key: rt.bytes(circleKey ?? seed, circleKey !== undefined ? "circleKey" : "seed"),
    keyId: options.keyId ?? null,
    // The module has no clock of its own (its WASI clock reads 0): "now" is the engine's.
    createdUnix: options.createdUnix ?? BigInt(Math.floor(Date.now() / 1000)),
    counter: options.counter ?? 0,
    chunkFrames: options.chunkFrames ?? null,
    replace: options.replaceSeal === true,
  });
}

// packageError, the key named as the caller gave it.
function sealError<T>(how: ext.SealWith, call: () => T): T {
  try {
    return packageError(call);
  } catch (e) {
    if (e instanceof OrsenaError.InvalidArgument && e.reason.startsWith("seal.key ")) {
      const name = how.mode === ext.SealMode.CIRCLE ? "circleKey" : "seed";
      throw new OrsenaError.InvalidArgument(name + e.reason.slice("seal.key".length));
    }
    throw e;
  }
}

// The library's first steps of sealing in pieces: the chunk headers read through `read` as asked
// for, until it knows where the audio is; a sealed recording refused unless replaced.
async function planSeal(size: number, how: ext.SealWith,
  read: (at: number, length: number) => Uint8Array | Promise<Uint8Array>): Promise<{ step: ext.SealStep; pieces: ext.Piece[] }> {
  const pieces = [new ext.Piece({ offset: 0n, bytes: await read(0, Math.min(size, HEAD)) })];
  for (;;) {
    const step = sealError(how, () => ext.sealStep(BigInt(size), pieces, new Uint8Array(0), how));
    switch (step.status) {
      case ext.SealStatus.NEED_BYTES:
        pieces.push(new ext.Piece({ offset: step.needOffset, bytes: await read(Number(step.needOffset), Number(step.needLen)) }));
        break;
      case ext.SealStatus.ALREADY_SEALED: {
        const e = step.existing!;
        throw new AlreadySealed(e.mode, e.keyId, e.text);
      }
      case ext.SealStatus.NEED_DIGESTS:
        return { step, pieces };
      default:
        throw new rt.InternalError(`sealing in pieces began with ${ext.SealStatus[step.status]}`);
    }
  }
}

// planSeal over bytes in hand, which never waits.
function planSealNow(wav: Uint8Array, how: ext.SealWith): void {
  const pieces = [new ext.Piece({ offset: 0n, bytes: wav.subarray(0, HEAD) })];
  for (;;) {
    const step = sealError(how, () => ext.sealStep(BigInt(wav.length), pieces, new Uint8Array(0), how));
    if (step.status === ext.SealStatus.NEED_BYTES) {
      const at = Number(step.needOffset);
      pieces.push(new ext.Piece({ offset: step.needOffset, bytes: wav.subarray(at, at + Number(step.needLen)) }));
    } else if (step.status === ext.SealStatus.ALREADY_SEALED) {
      const e = step.existing!;
      throw new AlreadySealed(e.mode, e.keyId, e.text);
    } else {
      return;
    }
  }
}

/** Seals a 16-bit PCM WAV file as `orsena seal` does and returns the sealed file, with the
 * library's defaults (the tool's: the key's recommended id, now, one-second chunks). Throws
 * `OrsenaError.File` for a file that cannot be sealed, `OrsenaError.InvalidArgument` for a key
 * of the wrong size, and `AlreadySealed` for a sealed one unless `replaceSeal`. A recording past
 * 2 GiB goes to `sealFile`, which reads it in pieces. */
export function seal(wav: Uint8Array, options: SealOptions): Uint8Array {
  checkWhole(wav, "seal", "seal it with sealFile, which reads it in pieces");
  const how = sealWith(options);
  // Its head first, so that a sealed recording is refused naming its seal.
  planSealNow(rt.bytes(wav, "wav"), how);
  return sealError(how, () => ext.sealWith(wav, how));
}

/** Seals the recording in `blob` (a `File`, say) as `seal` does, read in slices, never whole: the
 * sealed file is a Blob made of the pieces the library gives and slices of `blob` itself for the
 * audio, so a recording of any length the format allows (4 GiB) is sealed with the memory of its
 * digests and a few slices. `workers` and the rest as for `verifyFile`. */
export async function sealFile(blob: Blob, options: SealOptions & VerifyFileOptions): Promise<Blob> {
  if (typeof Blob === "undefined" || !(blob instanceof Blob)) throw new TypeError("sealFile takes a Blob or File");
  const how = sealWith(options);
  options.signal?.throwIfAborted();
  const { step, pieces } = await planSeal(blob.size, how, (at, length) => slice(blob, at, length));
  const audio = { offset: Number(step.audioOffset), length: Number(step.audioLen), chunkSize: Number(step.chunkSize), chunks: Number(step.audioChunks) };
  options.onAudio?.(audio);
  const wanted = Math.max(0, Math.floor(options.workers ?? 0));
  const pool = wanted > 0 ? startWorkers(wanted) : null;
  pool?.catch(() => {});
  let digests: Uint8Array;
  try {
    digests = await hashAudio({ blob }, { ...audio, firstIndex: 0 }, options, pool);
  } finally {
    void pool?.then((all) => { for (const w of all) w.stop(); }, () => {});
  }
  const done = sealError(how, () => ext.sealStep(BigInt(blob.size), pieces, digests, how));
  if (done.status !== ext.SealStatus.DONE) throw new rt.InternalError(`sealing in pieces ended in ${ext.SealStatus[done.status]}`);
  const parts: BlobPart[] = done.pieces.map((p) => p.copyFrom === null ? p.bytes as BlobPart
    : blob.slice(Number(p.copyFrom), Number(p.copyFrom + p.len)));
  const sealed = new Blob(parts, { type: blob.type });
  if (sealed.size !== Number(done.sealedSize)) throw new rt.InternalError("the sealed pieces do not make the sealed file");
  return sealed;
}

/** A key id as the tool shows it: `0x3d054a7e (1023756926)`. */
export function keyIdText(keyId: number): string {
  return ext.keyIdText(keyId);
}

/** A length of `frames` at `sampleRate` as the tool shows it, rounded to the millisecond as every
 * time of a report is: `1.001 s` for 2001 frames at 2000 Hz. A sample rate of 0 has no times, and
 * throws `OrsenaError.InvalidArgument`. */
export function secondsText(frames: bigint | number, sampleRate: number): string {
  return packageError(() => ext.secondsText(BigInt(frames), sampleRate));
}

/** A time `frames` into a recording at `sampleRate` as the tool shows where a range or an excerpt
 * lies: `m:ss.mmm`, or `h:mm:ss.mmm` past an hour, rounded to the millisecond. A sample rate of 0
 * throws `OrsenaError.InvalidArgument`. */
export function clockText(frames: bigint | number, sampleRate: number): string {
  return packageError(() => ext.clockText(BigInt(frames), sampleRate));
}

/** A declared creation time as the tool shows it: `2025-12-18 10:00:00 UTC`, or past year 9999,
 * which is no date a person can read, the number with `(not a date)`. */
export function dateText(unixSeconds: bigint | number): string {
  return ext.dateText(BigInt(unixSeconds));
}

export type TrustedKeys = {
  /** Circles of your own: each a 32-byte key, expected under its recommended key id, or the key
   * with the id the circle agreed on (the tool's `--key-id`). */
  circleKeys?: readonly (Uint8Array | { key: Uint8Array; keyId: number })[];
  /** Pinned Ed25519 public keys, each 32 bytes (the tool's `--pin`). */
  pinnedPublicKeys?: readonly Uint8Array[];
  /** What you know of every speaker (the tool's `--always-seals` and `--strict`); none: someone
   * who is not a contact. */
  contact?: Contact | null;
  /** Your contacts, as a contacts file lists them: their keys are trusted, and the verification
   * names the one whose key made the seal. */
  contacts?: readonly ext.ContactKey[];
  /** The contact the recording is said to come from (the tool's `--from`), checked against
   * who sealed it. */
  claimed?: string | null;
};

/** A run of consecutive chunks that changed after sealing, and the time it covers, in seconds
 * rounded to the millisecond as the tool shows them (null where the file declares no sample
 * rate): the library's ranges. */
export type ModifiedRange = {
  readonly firstChunk: number;
  readonly lastChunk: number;
  /** The first frame of the range, and the frame after it. */
  readonly startFrame: bigint;
  readonly endFrame: bigint;
  readonly startSeconds: number | null;
  readonly endSeconds: number | null;
  /** `startSeconds` and `endSeconds`, 0 where there are none: the names of earlier versions. */
  readonly start: number;
  readonly end: number;
};

/** The name `ModifiedRange` had in earlier versions. */
export type TimeRange = ModifiedRange;

const REPORT_FIELDS = ["check", "reason", "mode", "keyId", "createdUnix", "counter", "sampleRate", "channels",
  "nFrames", "chunkFrames", "nChunks", "authenticated", "authenticatorValid", "contentMatches", "modifiedChunks",
  "embeddedPublicKey"] as const;
type ReportField = (typeof REPORT_FIELDS)[number];

/** That the recording verified is an excerpt (`orsena cut`), checked against the seal of the
 * recording it was cut from, and where it lies in that recording: chunks `firstChunk` to
 * `firstChunk + nChunks - 1` of `ofChunks`, from `startSeconds` to `endSeconds` of `ofSeconds`
 * (null without a sample rate), and `modifiedRanges`, the verification's modified ranges in the
 * original's chunks, frames and times. The numbers are null, and there are no ranges, when its
 * proof does not say where it lies (the verification then says why): the library's. */
export type Excerpt = {
  readonly firstChunk: number | null;
  readonly nChunks: number | null;
  readonly ofChunks: number | null;
  /** The frames of the original it holds, and how many the original has. */
  readonly startFrame: bigint | null;
  readonly endFrame: bigint | null;
  readonly ofFrames: bigint | null;
  readonly startSeconds: number | null;
  readonly endSeconds: number | null;
  readonly ofSeconds: number | null;
  readonly modifiedRanges: readonly ModifiedRange[];
};

/** What verifying a recording found, as in every language of the library: its report, the
 * verdict to show, the stretches that changed, and whom it comes from: `contact`, the contact it
 * is judged as coming from (whose key made the seal, else the one claimed); `sealedBy`, the
 * contacts whose keys could have made it; `refutedClaim`, the claimed contact when a trusted key
 * of someone else made it; `excerpt`, for an excerpt of a sealed recording, where it lies in it.
 * The report's fields are readable here too, as `verify` returned the report itself in earlier
 * versions. */
export class Verification {
  constructor(
    readonly report: Report,
    readonly verdict: Verdict,
    readonly modifiedRanges: readonly ModifiedRange[],
    readonly contact: string | null = null,
    readonly sealedBy: readonly string[] = [],
    readonly refutedClaim: string | null = null,
    readonly excerpt: Excerpt | null = null,
  ) {
    Object.freeze(this.modifiedRanges);
    Object.freeze(this.sealedBy);
    Object.freeze(this);
  }
}
export interface Verification extends Readonly<Pick<Report, ReportField>> {}
for (const f of REPORT_FIELDS) {
  Object.defineProperty(Verification.prototype, f, { get(this: Verification) { return this.report[f]; } });
}

function packageError<T>(call: () => T): T {
  try {
    return call();
  } catch (e) {
    // orsena_ext's errors are those of orsena_ffi, variant for variant: one catch takes both.
    if (e instanceof ext.OrsenaError.InvalidArgument) throw new OrsenaError.InvalidArgument(e.reason);
    if (e instanceof ext.OrsenaError.File) throw new OrsenaError.File(e.reason);
    throw e;
  }
}

function several<T>(value: readonly T[] | undefined, name: string, what: string): readonly T[] {
  if (value === undefined) return [];
  if (!Array.isArray(value)) throw new TypeError(`${name} takes several keys: an array of ${what}, not one key`);
  return value;
}

function extKeys(keys: TrustedKeys): ext.Keys {
  const circles = several(keys.circleKeys, "circleKeys", "32-byte keys or { key, keyId }").map((c, i) =>
    c instanceof Uint8Array
      ? new ext.CircleKey({ key: c, keyId: circleKeyId(c) })
      : new ext.CircleKey({ key: rt.bytes(c?.key, `circleKeys[${i}].key`), keyId: c.keyId }));
  return new ext.Keys({
    circleKeys: circles,
    pinnedPublicKeys: several(keys.pinnedPublicKeys, "pinnedPublicKeys", "32-byte public keys").map((p, i) => rt.bytes(p, `pinnedPublicKeys[${i}]`)),
    contacts: [...(keys.contacts ?? [])],
    alwaysSeals: keys.contact?.alwaysSeals ?? false,
    strict: keys.contact?.strict ?? false,
    claimed: keys.claimed ?? null,
  });
}

function seconds(ms: bigint | null): number | null {
  return ms === null ? null : Number(ms) / 1000;
}

function verification(v: ext.Verification): Verification {
  const r = v.report;
  const report = new Report({ ...r, check: SealCheck[ext.SealCheck[r.check] as keyof typeof SealCheck] });
  const timed = (list: readonly ext.ModifiedRange[]) => Object.freeze(list.map((m): ModifiedRange => {
    const startSeconds = seconds(m.startMs);
    const endSeconds = seconds(m.endMs);
    return Object.freeze({ firstChunk: m.firstChunk, lastChunk: m.lastChunk, startFrame: m.startFrame, endFrame: m.endFrame,
      startSeconds, endSeconds, start: startSeconds ?? 0, end: endSeconds ?? 0 });
  }));
  let excerpt: Excerpt | null = null;
  if (v.excerpt !== null) {
    const e = v.excerpt;
    const at = e.place;
    excerpt = Object.freeze({
      firstChunk: at?.firstChunk ?? null, nChunks: at?.nChunks ?? null, ofChunks: at?.ofChunks ?? null,
      startFrame: at?.startFrame ?? null, endFrame: at?.endFrame ?? null, ofFrames: at?.ofFrames ?? null,
      startSeconds: seconds(e.startMs), endSeconds: seconds(e.endMs), ofSeconds: seconds(e.ofMs),
      modifiedRanges: timed(e.modifiedRanges),
    });
  }
  return new Verification(report, Verdict[ext.Verdict[v.verdict] as keyof typeof Verdict], timed(v.modifiedRanges), v.contact,
    [...v.sealedBy], v.refutedClaim, excerpt);
}

export type VerifyOptions = {
  /** The bytes of a detached seal (`orsena seal --detached`, a `.orsn` file), checked in place of
   * any seal the recording carries, as the tool's `verify --seal`: a copy an editor re-saved,
   * dropping the seal chunk, is still checked. */
  seal?: Uint8Array;
};

/** Verifies a WAV file (its bytes) as `orsena verify` does with the same keys and contacts: the
 * library chooses the key the seal names and judges the file, in one pass. An excerpt (`orsena
 * cut`) is checked against the seal of its original, and says where it lies in it. A recording
 * past 2 GiB goes to `verifyFile`, which reads it in pieces. */
export function verify(wav: Uint8Array, keys: TrustedKeys = {}, options: VerifyOptions = {}): Verification {
  checkWhole(wav, "verify", "verify it with verifyFile, which reads it in pieces");
  const k = extKeys(keys);
  const { seal } = options;
  if (seal === undefined) return verification(packageError(() => ext.verifyWith(wav, k)));
  const detached = rt.bytes(seal, "seal");
  return verification(packageError(() => ext.verifyDetached(wav, detached, k)));
}

export type VerifyFileOptions = {
  /** How many workers hash the audio at once, each the pieces of whole chunks it is given as it
   * finishes the last (Web Workers in a browser, worker threads in Node); 0, the default, hashes
   * in the calling thread. In a browser, the calling thread reads some of the pieces: call it
   * from a worker of your own to keep the page's thread free. */
  workers?: number;
  /** Hears of the audio hashed so far, in bytes, of all of it. */
  onProgress?: (hashed: number, total: number) => void;
  /** Stops the verification: its workers end, and the promise rejects with the signal's reason. */
  signal?: AbortSignal;
  /** Hears where the audio is in the file once the library found it (before it is hashed): for
   * a picture of it, with no reading of the file's chunks of one's own. */
  onAudio?: (audio: { offset: number; length: number; chunkSize: number; chunks: number }) => void;
  /** A detached seal (its bytes, or the `.orsn` file as a Blob), checked in place of any seal
   * the recording carries, as `verify`'s: the recording is then read whole, up to 2 GiB. */
  seal?: Uint8Array | Blob;
};

// The first bytes read to find the file's chunks.
const HEAD = 64 << 10;

async function slice(blob: Blob, at: number, length: number): Promise<Uint8Array> {
  const bytes = new Uint8Array(await blob.slice(at, at + length).arrayBuffer());
  if (bytes.length !== Math.min(length, Math.max(0, blob.size - at))) {
    throw new Error("the recording changed while it was read");
  }
  return bytes;
}

// The recording verifyFile reads: a Blob in slices, or in Node a file by its path, through a
// file handle (a Node Blob of a file on disk reads through streams whose buffers the collector
// frees late: 3 GiB went through 170 MiB of memory that way, against under 64 MiB by path).
type Recording = {
  size: number;
  job: { blob: Blob | null; path?: string };
  /** Fresh bytes, for the pieces around the audio. */
  read(at: number, length: number): Promise<Uint8Array>;
  /** Throws unless the file is the one opened, as it was. */
  unchanged(): Promise<void>;
  close(): Promise<void>;
};

const nodeFs = "node:fs/promises"; // kept out of bundlers' sight: only Node has it

async function recording(file: Blob | string): Promise<Recording> {
  if (typeof file === "string") {
    if (typeof process === "undefined" || process.versions?.node === undefined) {
      throw new TypeError("verifyFile reads a file by its path in Node only: give a Blob or File here");
    }
    const fs = (await import(/* webpackIgnore: true */ /* @vite-ignore */ nodeFs)) as typeof import("node:fs/promises");
    const handle = await fs.open(file, "r");
    try {
      const opened = await handle.stat();
      if (!opened.isFile()) throw new TypeError(`verifyFile: ${file} is not a regular file`);
      const reader = await fileSource(file, HEAD);
      return {
        size: opened.size,
        job: { blob: null, path: file },
        read: async (at, length) => (await reader.read(at, length)).slice(),
        async unchanged() {
          const [now, there] = [await handle.stat(), await fs.stat(file)];
          for (const s of [now, there]) {
            if (s.size !== opened.size || s.ino !== opened.ino || s.dev !== opened.dev || s.mtimeMs !== opened.mtimeMs ||
              s.ctimeMs !== opened.ctimeMs) throw new Error(`${file}: the recording changed while it was read`);
          }
        },
        close: async () => {
          await reader.close();
          await handle.close();
        },
      };
    } catch (e) {
      await handle.close();
      throw e;
    }
  }
  if (typeof Blob === "undefined" || !(file instanceof Blob)) throw new TypeError("verifyFile takes a Blob or File, or in Node a file's path");
  return { size: file.size, job: { blob: file }, read: (at, length) => slice(file, at, length), unchanged: async () => {}, close: async () => {} };
}

/** Verifies the recording in `file` (a `File` or another Blob, or in Node a file's path) as
 * `verify` does, read in slices, never whole: a recording of any length the format allows
 * (4 GiB) is checked with the memory of its digests and a few slices. With `workers`, that many
 * workers hash the audio at once. In Node, give the path: it is read with file handles into
 * buffers that are reused, which keeps the process small. */
export async function verifyFile(file: Blob | string, keys: TrustedKeys = {}, options: VerifyFileOptions = {}): Promise<Verification> {
  const { signal } = options;
  signal?.throwIfAborted();
  const k = extKeys(keys);
  const source = await recording(file);
  try {
    if (options.seal !== undefined) return await verifyWithSeal(source, keys, options.seal, signal);
    // The workers start, each making its instance of the module, while the library reads the
    // file's chunks: a worker takes longer to start than those first steps (in Chromium, the first
    // digests of 100 MiB came 50-70 ms after the start when the workers started at the audio).
    const wanted = Math.max(0, Math.floor(options.workers ?? 0));
    const pool = wanted > 0 ? startWorkers(wanted) : null;
    pool?.catch(() => {});
    try {
      return await steps(source, k, options, pool);
    } finally {
      void pool?.then((all) => { for (const w of all) w.stop(); }, () => {});
    }
  } finally {
    await source.close();
  }
}

async function steps(source: Recording, k: ext.Keys, options: VerifyFileOptions,
  pool: Promise<DigestWorker[]> | null): Promise<Verification> {
  const { signal } = options;
  const size = BigInt(source.size);
  const pieces = [new ext.Piece({ offset: 0n, bytes: await source.read(0, Math.min(source.size, HEAD)) })];
  let digests: Uint8Array = new Uint8Array(0);
  for (;;) {
    signal?.throwIfAborted();
    const step = packageError(() => ext.verifyStep(size, pieces, digests, k));
    switch (step.status) {
      case ext.StepStatus.NEED_BYTES:
        pieces.push(new ext.Piece({ offset: step.needOffset, bytes: await source.read(Number(step.needOffset), Number(step.needLen)) }));
        break;
      case ext.StepStatus.NEED_DIGESTS: {
        const audio = { offset: Number(step.audioOffset), length: Number(step.audioLen), chunkSize: Number(step.chunkSize), chunks: Number(step.audioChunks) };
        options.onAudio?.(audio);
        digests = await hashAudio(source.job, { ...audio, firstIndex: Number(step.firstIndex) }, options, pool);
        break;
      }
      case ext.StepStatus.DONE:
        await source.unchanged();
        return verification(step.verification!);
      case ext.StepStatus.BAD_DIGESTS:
        throw new rt.InternalError("the library took the audio's digests for another file's");
    }
  }
}

// verifyFile against a detached seal: the library checks the audio of the whole recording
// against it, wherever the audio is now (another container, another header).
async function verifyWithSeal(source: Recording, keys: TrustedKeys, seal: Uint8Array | Blob, signal?: AbortSignal): Promise<Verification> {
  if (source.size > rt.MAX_BUFFER) {
    throw new RangeError(`verifyFile: the recording is ${source.size} bytes, more than a check against a detached seal ` +
      `reads at once (${rt.MAX_BUFFER} bytes, 2 GiB less one)`);
  }
  const detached = typeof Blob !== "undefined" && seal instanceof Blob ? await slice(seal, 0, seal.size) : seal;
  const wav = await source.read(0, source.size);
  await source.unchanged();
  signal?.throwIfAborted();
  return verify(wav, keys, { seal: detached as Uint8Array });
}

async function hashAudio(recorded: { blob: Blob | null; path?: string },
  audio: { offset: number; length: number; chunkSize: number; chunks: number; firstIndex: number },
  options: VerifyFileOptions, pool: Promise<DigestWorker[]> | null): Promise<Uint8Array> {
  const { signal, onProgress } = options;
  let hashed = 0;
  const heard = (bytes: number) => {
    hashed += bytes;
    onProgress?.(hashed, audio.length);
  };
  const job = (first: number, count: number): DigestJob =>
    ({ ...recorded, audioOffset: audio.offset, audioLen: audio.length, chunkSize: audio.chunkSize, first, count, firstIndex: audio.firstIndex });
  const n = pool === null ? 0 : Math.min(Math.max(0, Math.floor(options.workers ?? 0)), audio.chunks);
  if (n === 0) return digestRange(job(0, audio.chunks), heard, () => signal?.aborted ?? false).then((d) => (signal?.throwIfAborted(), d));
  const workers = (await pool!).slice(0, n);
  const stopped = new Promise<never>((_, reject) => {
    if (signal === undefined) return;
    const stop = () => reject(signal.reason);
    if (signal.aborted) stop();
    else signal.addEventListener("abort", stop, { once: true });
  });
  stopped.catch(() => {});
  try {
    // A path goes to each worker, which reads its own range of the file; the Blob itself goes to
    // the workers, which read what the calling thread does not; where the engine cannot post the
    // Blob (Node's Blobs of a file on disk), the calling thread reads and posts every piece.
    const { blob } = recorded;
    const work = blob === null ? byRanges(workers, audio, job, heard)
      : postable(blob) ? byHandout(workers, blob, audio, heard, () => signal?.aborted ?? false)
      : byPieces(workers, blob, audio, heard, () => signal?.aborted ?? false);
    return await Promise.race([work, stopped]);
  } finally {
    for (const w of workers) w.stop();
  }
}

// `n` workers, each given the module to make its own instance of.
async function startWorkers(n: number): Promise<DigestWorker[]> {
  const module = rt.loadedModule();
  if (module === null) throw new rt.InternalError("the module is not loaded: await init() before the first call");
  const workers = await Promise.all(Array.from({ length: n }, () => startWorker()));
  for (const w of workers) w.post({ module });
  return workers;
}

// Whether the Blob can be posted to a worker (a browser's can; a Node Blob of a file on disk
// cannot). Cloning a Blob copies none of its bytes.
function postable(blob: Blob): boolean {
  try {
    structuredClone(blob);
    return true;
  } catch {
    return false;
  }
}

// The audio in pieces of whole chunks, handed out as the workers finish them, two to a worker at
// a time, so that a worker has its next piece when it has hashed one (and a slow worker, on a
// machine that is busy with more than this, holds up no range of its own). The calling thread,
// idle while the workers hash, reads a piece itself while fewer than CALLER_READS of its reads
// are under way, and moves the bytes to the worker; otherwise the worker is given the slice of
// the Blob to read. A read's bytes reach the reader on the reader's own thread (in Chromium, a
// slice's arrayBuffer() takes about as long as hashing it), so each piece that the caller reads
// leaves its worker's thread to hash. Where the Blob cannot be posted, byPieces reads them all.
const CALLER_READS = 2;
const AHEAD = 2;

function byHandout(workers: DigestWorker[], blob: Blob,
  audio: { offset: number; length: number; chunkSize: number; chunks: number; firstIndex: number }, heard: (bytes: number) => void,
  stopped: () => boolean): Promise<Uint8Array> {
  const out = new Uint8Array(audio.chunks * 32);
  const per = chunksPerPiece(PIECE, audio.chunkSize);
  const pieces = Math.ceil(audio.chunks / per);
  let next = 0;
  let reading = 0;
  const run = (w: DigestWorker) => new Promise<void>((resolve, reject) => {
    const waiting = new Map<number, number>(); // first chunk of each piece given, and its length
    const give = async (): Promise<void> => {
      if (stopped()) return;
      if (next >= pieces) {
        if (waiting.size === 0) resolve();
        return;
      }
      const first = next++ * per;
      const at = first * audio.chunkSize;
      const length = Math.min(per * audio.chunkSize, audio.length - at);
      waiting.set(first, length);
      if (reading < CALLER_READS) {
        reading++;
        let bytes: Uint8Array;
        try {
          bytes = await readSlice(blob, audio.offset + at, length);
        } finally {
          reading--;
        }
        w.post({ piece: { bytes, chunkSize: audio.chunkSize, first, firstIndex: audio.firstIndex } }, [bytes.buffer]);
      } else {
        w.post({ piece: { blob, at: audio.offset + at, length, chunkSize: audio.chunkSize, first, firstIndex: audio.firstIndex } });
      }
    };
    const failed = (e: unknown) => reject(e);
    w.listen((m) => {
      if (m.type === "piece") {
        out.set(m.digests, m.first * 32);
        heard(waiting.get(m.first) ?? 0);
        waiting.delete(m.first);
        give().catch(failed);
      } else if (m.type === "failed") failed(workerError(m));
    }, (e) => failed(new rt.InternalError(`a worker failed: ${e}`)));
    for (let k = 0; k < AHEAD; k++) give().catch(failed);
  });
  return Promise.all(workers.map(run)).then(() => out);
}

// Each worker reads and hashes a range of chunks of its own, by the file's path (Node), and
// posts back its digests whole.
function byRanges(workers: DigestWorker[], audio: { chunks: number },
  job: (first: number, count: number) => DigestJob, heard: (bytes: number) => void): Promise<Uint8Array> {
  const n = workers.length;
  const parts = workers.map((w, i) => {
    const first = Math.floor((audio.chunks * i) / n);
    const count = Math.floor((audio.chunks * (i + 1)) / n) - first;
    const done = new Promise<Uint8Array>((resolve, reject) => {
      w.listen((m) => {
        if (m.type === "progress") heard(m.bytes);
        else if (m.type === "done") resolve(m.digests);
        else if (m.type === "failed") reject(workerError(m));
      }, (e) => reject(new rt.InternalError(`a worker failed: ${e}`)));
    });
    w.post({ job: job(first, count) });
    return done;
  });
  return Promise.all(parts).then((all) => {
    const out = new Uint8Array(audio.chunks * 32);
    let at = 0;
    for (const p of all) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  });
}

// The calling thread reads the audio a piece at a time and gives each piece to a worker that is
// free, at most one piece a worker at once.
async function byPieces(workers: DigestWorker[], blob: Blob,
  audio: { offset: number; length: number; chunkSize: number; chunks: number; firstIndex: number }, heard: (bytes: number) => void,
  stopped: () => boolean): Promise<Uint8Array> {
  const out = new Uint8Array(audio.chunks * 32);
  const per = chunksPerPiece(PIECE, audio.chunkSize);
  let next = 0;
  const run = async (w: DigestWorker) => {
    let pending: { resolve: (d: Uint8Array) => void; reject: (e: unknown) => void } | null = null;
    w.listen((m) => {
      if (m.type === "piece") pending?.resolve(m.digests);
      else if (m.type === "failed") pending?.reject(workerError(m));
    }, (e) => pending?.reject(new rt.InternalError(`a worker failed: ${e}`)));
    while (next < audio.chunks && !stopped()) {
      const first = next;
      next += per;
      const at = first * audio.chunkSize;
      const end = Math.min(at + per * audio.chunkSize, audio.length);
      const bytes = await slice(blob, audio.offset + at, end - at);
      const digests = await new Promise<Uint8Array>((resolve, reject) => {
        pending = { resolve, reject };
        w.post({ piece: { bytes, chunkSize: audio.chunkSize, first, firstIndex: audio.firstIndex } }, [bytes.buffer]);
      });
      out.set(digests, first * 32);
      heard(end - at);
    }
  };
  await Promise.all(workers.map(run));
  return out;
}

function workerError(m: { name: string; message: string }): Error {
  return m.name === "OrsenaError.File" || m.name === "OrsenaError.InvalidArgument"
    ? new OrsenaError.File(m.message) : new rt.InternalError(`a worker failed: ${m.message}`);
}

type DigestWorker = {
  post(message: unknown, transfer?: Transferable[]): void;
  listen(onMessage: (m: DigestReply) => void, onError: (e: unknown) => void): void;
  stop(): void;
};

let workerUrl: string | null = null;

// A worker made from the package's own text: no file for a bundler to find or a server to serve.
async function startWorker(): Promise<DigestWorker> {
  if (typeof Worker !== "undefined") {
    workerUrl ??= URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
    const w = new Worker(workerUrl);
    return {
      post: (m, t) => w.postMessage(m, t ?? []),
      listen: (on, err) => {
        w.onmessage = (e) => on(e.data as DigestReply);
        w.onerror = (e) => err(e.message);
      },
      stop: () => w.terminate(),
    };
  }
  const threads = "node:worker_threads"; // kept out of bundlers' sight: only Node has it
  const { Worker: Thread } = (await import(/* webpackIgnore: true */ /* @vite-ignore */ threads)) as typeof import("node:worker_threads");
  // A worker holds little on its heap (its buffers and the module's memory are outside it), so
  // its young generation is kept to 1 MiB, where V8 would let it grow to 16 MiB and keep what it
  // grew to: with 4 workers, a 3 GiB recording took 108 MiB in place of 118, in the same time.
  // The old generation's limit (a worker that passes it ends with an error, not the process) is
  // far above what a worker needs.
  const t = new Thread(workerSource, { eval: true, resourceLimits: { maxYoungGenerationSizeMb: 1, maxOldGenerationSizeMb: 64 } });
  return {
    post: (m, tr) => t.postMessage(m, (tr ?? []) as never),
    listen: (on, err) => {
      t.on("message", (m) => on(m as DigestReply));
      t.on("error", (e: Error) => err(e.message));
    },
    stop: () => void t.terminate(),
  };
}

/** The modified ranges of a verification (its `modifiedRanges`): the library's, with their
 * times as the tool shows them. */
export function modifiedRanges(v: Verification): readonly ModifiedRange[] {
  if (!(v instanceof Verification)) {
    throw new TypeError("modifiedRanges takes the Verification that verify or verifyFile returns, whose ranges the library made");
  }
  return v.modifiedRanges;
}

let words: readonly ext.ReasonWords[] | null = null;

/** What a report's reason means, in the words `orsena verify` shows (the library's rows):
 * `pinned` says whether any public key was pinned, which changes the words for an untrusted
 * speaker's seal. */
export function reasonText(report: Report | Verification, pinned = false): string {
  const r = report instanceof Verification ? report.report : report;
  words ??= ext.reasonWords();
  const row = words.find((w) => w.reason === r.reason && (w.mode === null || w.mode === r.mode) &&
    (w.pinned === null || w.pinned === pinned));
  return row?.text ?? r.reason;
}

/** The key in `file`, the bytes of a key file such as `orsena keygen` writes, which must hold a
 * key of `kind`: a typed file of another kind is refused, naming both. Files of the older forms
 * (32 raw bytes, or 64 hex digits) are read as `kind`. A refusal never quotes the file. */
export function readKeyFile(file: Uint8Array, kind: ext.KeyKind): ext.KeyFile {
  return packageError(() => ext.readKeyFile(file, kind));
}

/** `readKeyFile` of a key file given as a Blob (a `File` chosen in a page): as many of its first
 * bytes as the tool reads (the library's `keyFileReadBytes`), which tell a key file from anything
 * longer. */
export async function readKey(file: Blob, kind: ext.KeyKind): Promise<ext.KeyFile> {
  const bytes = new Uint8Array(await file.slice(0, ext.keyFileReadBytes()).arrayBuffer());
  try {
    return readKeyFile(bytes, kind);
  } finally {
    bytes.fill(0);
  }
}

/** The contacts of a contacts file, as `orsena verify` reads them (the library's reader), from
 * its text or its bytes: a line that is no contact, a name given twice or a speaker's key under
 * two names throws `OrsenaError.InvalidArgument` in the tool's words, naming the line. A
 * circle's `keyFile` is as its line names it, relative to the contacts file's folder;
 * `contactKeys` reads the circles' keys. */
export function readContacts(text: string | Uint8Array): readonly ext.ContactLine[] {
  const bytes = typeof text === "string" ? new TextEncoder().encode(text) : text;
  return packageError(() => ext.readContacts(bytes));
}

/** The line of a contacts file (without its line feed) that holds `contact`, which
 * `readContacts` and the tool read back as the same contact; a contact no line can hold throws
 * `OrsenaError.InvalidArgument` in the words the reader would refuse its line with. */
export function contactsLine(contact: ext.ContactLine): string {
  return packageError(() => ext.contactLine(contact));
}

/** `contacts` as `verify` takes them: a speaker with its public key, a circle with the key of its
 * key file, which `open` gives (a `File` the user chose, or the file's bytes) from the name its
 * line gives it (relative to the contacts file's folder). A key file that cannot be read is
 * refused naming it and the contact. */
export async function contactKeys(contacts: readonly ext.ContactLine[],
  open: (keyFile: string) => Blob | Uint8Array | Promise<Blob | Uint8Array>): Promise<ext.ContactKey[]> {
  const out: ext.ContactKey[] = [];
  for (const c of contacts) {
    if (c.kind !== ext.KeyKind.CIRCLE_KEY || c.keyFile === null) {
      out.push(new ext.ContactKey({ name: c.name, publicKey: c.publicKey, circleKey: null, keyId: null,
        alwaysSeals: c.alwaysSeals, strict: c.strict }));
      continue;
    }
    const keyFile = c.keyFile;
    let key: Uint8Array;
    try {
      const file = await open(keyFile);
      key = (file instanceof Uint8Array ? readKeyFile(file.subarray(0, ext.keyFileReadBytes()), ext.KeyKind.CIRCLE_KEY)
        : await readKey(file, ext.KeyKind.CIRCLE_KEY)).key;
    } catch (e) {
      const why = e instanceof OrsenaError.InvalidArgument ? e.reason : e instanceof Error ? e.message : String(e);
      throw new OrsenaError.InvalidArgument(`${keyFile}: ${why} (the key file of the contact ${c.name})`);
    }
    out.push(new ext.ContactKey({ name: c.name, publicKey: null, circleKey: key, keyId: c.keyId,
      alwaysSeals: c.alwaysSeals, strict: c.strict }));
  }
  return out;
}

/** The text of a key file of `kind` holding the 32-byte `key`, as `orsena keygen` writes it. */
export function keyFileText(kind: ext.KeyKind, key: Uint8Array): string {
  return packageError(() => ext.keyFileText(kind, key));
}

export { publicKey, publicKeyId, OrsenaError };

// The layer most callers want over the generated functions. It only wraps the library: the key
// a seal names among several, the verdict, the contact, the modified ranges and their times, the
// words of a reason, the key files, and verification in pieces are all the library's
// (orsena_ext); what is here is the argument shapes, reading a Blob in slices, and the workers.

import {
  Contact,
  OrsenaError,
  Report,
  SealCheck,
  SealMode,
  Trust,
  Verdict,
  circleKeyId,
  publicKey,
  publicKeyId,
  sealWav,
  verifyWav,
} from "./orsena.js";
import * as ext from "./orsena_ext.js";
import * as rt from "./runtime.js";
import { type DigestJob, type DigestReply, PIECE, chunksPerPiece, digestRange, fileSource } from "./digest_worker.js";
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
 * declares, or null when its seal chunk cannot be read. */
export class AlreadySealed extends Error {
  constructor(readonly mode: string | null, readonly keyId: number | null, reason: string) {
    const id = keyId === null ? "" : `0x${(keyId >>> 0).toString(16).padStart(8, "0")} (${keyId >>> 0})`;
    super((mode !== null && keyId !== null ? `already sealed, ${mode} mode, key id ${id}`
      : reason === "unsupported_version" ? "already carries a seal of an unsupported version"
        : "already carries a seal chunk that is malformed") + "; replaceSeal: true replaces it");
    this.name = "AlreadySealed";
  }
}

/** Seals a 16-bit PCM WAV file and returns the sealed file. Throws `OrsenaError.File` for a
 * file that cannot be sealed, `OrsenaError.InvalidArgument` for a key of the wrong size, and
 * `AlreadySealed` for a sealed one unless `replaceSeal`. */
export function seal(wav: Uint8Array, options: SealOptions): Uint8Array {
  checkWhole(wav, "seal", "a recording past 2 GiB cannot be sealed here");
  const { circleKey, seed } = options;
  if ((circleKey === undefined) === (seed === undefined)) {
    throw new TypeError("seal: give exactly one of circleKey (circle mode) and seed (public mode)");
  }
  const key = (circleKey ?? seed)!;
  const mode = circleKey !== undefined ? SealMode.CIRCLE : SealMode.PUBLIC;
  const keyId = options.keyId ?? (circleKey !== undefined ? circleKeyId(circleKey) : 0);
  const createdUnix = options.createdUnix ?? BigInt(Math.floor(Date.now() / 1000));
  // What is in the file now, from the report of a file with no key to check: whether it is
  // sealed already, and its own sample rate.
  const found = verifyWav(wav, new Trust());
  if (found.reason !== "no_manifest" && options.replaceSeal !== true) throw new AlreadySealed(found.mode, found.keyId, found.reason);
  const chunkFrames = options.chunkFrames ?? Math.max(1, found.sampleRate);
  return sealWav(wav, mode, key, keyId, createdUnix, options.counter ?? 0, chunkFrames);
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

/** What verifying a recording found, as in every language of the library: its report, the
 * verdict to show, the stretches that changed, and whom it comes from: `contact`, the contact it
 * is judged as coming from (whose key made the seal, else the one claimed); `sealedBy`, the
 * contacts whose keys could have made it; `refutedClaim`, the claimed contact when a trusted key
 * of someone else made it. The report's fields are readable here too, as `verify` returned the
 * report itself in earlier versions. */
export class Verification {
  constructor(
    readonly report: Report,
    readonly verdict: Verdict,
    readonly modifiedRanges: readonly ModifiedRange[],
    readonly contact: string | null = null,
    readonly sealedBy: readonly string[] = [],
    readonly refutedClaim: string | null = null,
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
  const ranges = v.modifiedRanges.map((m): ModifiedRange => {
    const startSeconds = seconds(m.startMs);
    const endSeconds = seconds(m.endMs);
    return Object.freeze({ firstChunk: m.firstChunk, lastChunk: m.lastChunk, startFrame: m.startFrame, endFrame: m.endFrame,
      startSeconds, endSeconds, start: startSeconds ?? 0, end: endSeconds ?? 0 });
  });
  return new Verification(report, Verdict[ext.Verdict[v.verdict] as keyof typeof Verdict], ranges, v.contact,
    [...v.sealedBy], v.refutedClaim);
}

/** Verifies a WAV file (its bytes) as `orsena verify` does with the same keys and contacts: the
 * library chooses the key the seal names and judges the file, in one pass. A recording past
 * 2 GiB goes to `verifyFile`, which reads it in pieces. */
export function verify(wav: Uint8Array, keys: TrustedKeys = {}): Verification {
  checkWhole(wav, "verify", "verify it with verifyFile, which reads it in pieces");
  const k = extKeys(keys);
  return verification(packageError(() => ext.verifyWith(wav, k)));
}

export type VerifyFileOptions = {
  /** How many workers hash the audio at once, each its own range of chunks (Web Workers in a
   * browser, worker threads in Node); 0, the default, hashes in the calling thread. */
  workers?: number;
  /** Hears of the audio hashed so far, in bytes, of all of it. */
  onProgress?: (hashed: number, total: number) => void;
  /** Stops the verification: its workers end, and the promise rejects with the signal's reason. */
  signal?: AbortSignal;
  /** Hears where the audio is in the file once the library found it (before it is hashed): for
   * a picture of it, with no reading of the file's chunks of one's own. */
  onAudio?: (audio: { offset: number; length: number; chunkSize: number; chunks: number }) => void;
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
        read: async (at, length) => (await reader.read(at, length, 0)).slice(),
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
          digests = await hashAudio(source.job, audio, options);
          break;
        }
        case ext.StepStatus.DONE:
          await source.unchanged();
          return verification(step.verification!);
        case ext.StepStatus.BAD_DIGESTS:
          throw new rt.InternalError("the library took the audio's digests for another file's");
      }
    }
  } finally {
    await source.close();
  }
}

async function hashAudio(recorded: { blob: Blob | null; path?: string }, audio: { offset: number; length: number; chunkSize: number; chunks: number },
  options: VerifyFileOptions): Promise<Uint8Array> {
  const { signal, onProgress } = options;
  let hashed = 0;
  const heard = (bytes: number) => {
    hashed += bytes;
    onProgress?.(hashed, audio.length);
  };
  const job = (first: number, count: number): DigestJob =>
    ({ ...recorded, audioOffset: audio.offset, audioLen: audio.length, chunkSize: audio.chunkSize, first, count });
  const n = Math.min(Math.max(0, Math.floor(options.workers ?? 0)), audio.chunks);
  if (n === 0) return digestRange(job(0, audio.chunks), heard, () => signal?.aborted ?? false).then((d) => (signal?.throwIfAborted(), d));
  // Each worker its own range of whole chunks, as even as they divide.
  const module = rt.loadedModule();
  if (module === null) throw new rt.InternalError("the module is not loaded: await init() before the first call");
  const workers = await Promise.all(Array.from({ length: n }, () => startWorker()));
  const stopped = new Promise<never>((_, reject) => {
    if (signal === undefined) return;
    const stop = () => reject(signal.reason);
    if (signal.aborted) stop();
    else signal.addEventListener("abort", stop, { once: true });
  });
  stopped.catch(() => {});
  try {
    // The path or the Blob itself goes to each worker, which reads its own range; where the
    // engine cannot post the Blob (Node's Blobs of a file on disk), the calling thread reads and
    // posts the pieces.
    const { blob } = recorded;
    const work = blob === null || postable(blob) ? byRanges(workers, module, audio, job, heard)
      : byPieces(workers, module, blob, audio, heard, () => signal?.aborted ?? false);
    return await Promise.race([work, stopped]);
  } finally {
    for (const w of workers) w.stop();
  }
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

// Each worker its own range of whole chunks, as even as they divide, read by the worker.
function byRanges(workers: DigestWorker[], module: WebAssembly.Module, audio: { chunks: number },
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
    w.post({ module, job: job(first, count) });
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
async function byPieces(workers: DigestWorker[], module: WebAssembly.Module, blob: Blob,
  audio: { offset: number; length: number; chunkSize: number; chunks: number }, heard: (bytes: number) => void,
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
    w.post({ module });
    while (next < audio.chunks && !stopped()) {
      const first = next;
      next += per;
      const at = first * audio.chunkSize;
      const end = Math.min(at + per * audio.chunkSize, audio.length);
      const bytes = await slice(blob, audio.offset + at, end - at);
      const digests = await new Promise<Uint8Array>((resolve, reject) => {
        pending = { resolve, reject };
        w.post({ piece: { bytes, chunkSize: audio.chunkSize, first } }, [bytes.buffer]);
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
  const t = new Thread(workerSource, { eval: true });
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

/** `readKeyFile` of a key file given as a Blob (a `File` chosen in a page): its first 257 bytes
 * at most, as the tool reads one, which tells a key file from anything longer. */
export async function readKey(file: Blob, kind: ext.KeyKind): Promise<ext.KeyFile> {
  const bytes = new Uint8Array(await file.slice(0, 257).arrayBuffer());
  try {
    return readKeyFile(bytes, kind);
  } finally {
    bytes.fill(0);
  }
}

/** The text of a key file of `kind` holding the 32-byte `key`, as `orsena keygen` writes it. */
export function keyFileText(kind: ext.KeyKind, key: Uint8Array): string {
  return packageError(() => ext.keyFileText(kind, key));
}

export { publicKey, publicKeyId, OrsenaError };

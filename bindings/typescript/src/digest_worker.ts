// The work of one of verifyFile's workers, and of verifyFile itself when it has none: the
// digests of pieces of whole chunks of the audio, read from the recording's Blob a slice at a
// time, so that no more than a few slices of the recording are ever held. The hashing is the
// library's (chunkDigests); this only reads and counts.
import * as ext from "./orsena_ext.js";
import * as rt from "./runtime.js";

/** A range of chunks to digest: `count` chunks from chunk `first` of the audio, which is
 * `audioLen` bytes at `audioOffset` of the recording, in chunks of `chunkSize` bytes. The
 * recording is `blob`, or in Node the file at `path`, read with a file handle of the reader's
 * own (a path is all a worker needs to read its range). `firstIndex` is the index of the
 * audio's first chunk in its digests, as the library's step gives it (0 but for an excerpt,
 * whose chunks keep their numbers in the original). */
export type DigestJob = {
  blob: Blob | null;
  path?: string;
  audioOffset: number;
  audioLen: number;
  chunkSize: number;
  first: number;
  count: number;
  firstIndex?: number;
};

/** What a worker posts back for each piece: its digests, or why it failed. */
export type DigestReply =
  | { type: "piece"; first: number; digests: Uint8Array }
  | { type: "progress"; bytes: number }
  | { type: "done"; digests: Uint8Array }
  | { type: "failed"; name: string; message: string };

// The audio read at a time, two pieces a worker (one read while the other is hashed): large
// enough that a read's round trip to the browser's process and a call's cost are small beside
// the hashing, small enough that the first piece is soon there to hash. In Chromium, one worker
// verified 100 MiB at 391 MiB/s with 2 MiB pieces, 501 with 4, 528 with 8, 506 with 16 and 441
// with 32; 15 workers were as fast with 8 as with 16 (on the machine of docs/page.md).
export const PIECE = 8 << 20;

// A file read by its path, in Node: into one buffer of the reader's own that every read reuses,
// so that nothing is left for the collector and the process stays small (a few MiB beside the
// engine's own); a read from the page cache is so cheap beside the hashing that a piece of
// 1 MiB costs no speed.
export const FILE_PIECE = 1 << 20;

/** How many whole chunks of `chunkSize` bytes to read and hash at once, in pieces of about
 * `piece` bytes: the library's count, whole groups of the chunks it hashes side by side (a last
 * group of fewer wastes lanes: in Node, 5 one-second chunks of 48 kHz stereo a call took 4.7 s
 * for 3 GiB, 4 a call 3.7 s). */
export function chunksPerPiece(piece: number, chunkSize: number): number {
  return ext.pieceChunks(BigInt(chunkSize), BigInt(piece));
}

type Source = {
  /** The `length` bytes at `at` (fewer where the recording ends first), in the reader's buffer
   * (overwritten by the next read) or in fresh memory. */
  read(at: number, length: number): Promise<Uint8Array>;
  close(): Promise<void>;
};

// Kept out of bundlers' sight: only Node has them, and only a path needs them.
const FS = "node:fs/promises";
const FS_CALLBACKS = "node:fs";

/** A file by its path, in Node: a file handle, and a buffer of `piece` bytes. */
export async function fileSource(path: string, piece: number): Promise<Source> {
  const fs = (await import(/* webpackIgnore: true */ /* @vite-ignore */ FS)) as typeof import("node:fs/promises");
  const { read } = (await import(/* webpackIgnore: true */ /* @vite-ignore */ FS_CALLBACKS)) as typeof import("node:fs");
  const handle = await fs.open(path, "r");
  const buffer = new Uint8Array(piece);
  // The handle's reads through fs.read and its callback: FileHandle.read left more for the
  // collector at each read (4,000 reads of 768 KB took V8 five collections, fs.read one or two).
  const readAt = (into: Uint8Array, offset: number, length: number, position: number) =>
    new Promise<number>((resolve, reject) => read(handle.fd, into, offset, length, position, (e, n) => (e ? reject(e) : resolve(n))));
  return {
    async read(at, length) {
      const into = length <= piece ? buffer.subarray(0, length) : new Uint8Array(length);
      let done = 0;
      while (done < length) {
        const bytesRead = await readAt(into, done, length - done, at + done);
        if (bytesRead === 0) break;
        done += bytesRead;
      }
      return into.subarray(0, done);
    },
    close: () => handle.close(),
  };
}

function blobSource(blob: Blob): Source {
  return {
    read: async (at, length) => new Uint8Array(await blob.slice(at, at + length).arrayBuffer()),
    close: async () => {},
  };
}

/** The digests of the job's chunks, 32 bytes each, in order; `progress` hears of each slice.
 * The next slice is read while this one is hashed: reading a File crosses to the browser's own
 * process, which takes about as long as hashing what it read. Each slice is copied into the
 * library's buffer of the one before and the next read started before it is hashed, so that a
 * file read by its path goes through one buffer of the reader's and one of the library's, and
 * each slice's digests go straight into their place. */
export async function digestRange(job: DigestJob, progress: (bytes: number) => void, stopped: () => boolean = () => false): Promise<Uint8Array> {
  const out = new Uint8Array(job.count * 32);
  const per = chunksPerPiece(job.path === undefined ? PIECE : FILE_PIECE, job.chunkSize);
  const source = job.path !== undefined ? await fileSource(job.path, per * job.chunkSize) : blobSource(job.blob!);
  const read = (c: number): Promise<Uint8Array> | null => {
    if (c >= job.count) return null;
    const n = Math.min(per, job.count - c);
    const at = (job.first + c) * job.chunkSize;
    const end = Math.min(at + n * job.chunkSize, job.audioLen);
    return source.read(job.audioOffset + at, end - at).then((b) => {
      if (b.byteLength !== end - at) throw new Error("the recording changed while it was read: it is shorter than it was");
      return b;
    });
  };
  let next = read(0);
  const kept = new rt.KeptBuffer();
  const chunkSize = BigInt(job.chunkSize);
  try {
    for (let c = 0; next !== null; c += per) {
      const bytes = await next;
      next = null;
      if (stopped()) break;
      // The next read starts once this slice is in the library's buffer, before it is hashed.
      const slice: rt.ByteSource = {
        size: bytes.length,
        fill(memory, at) {
          memory.set(bytes, at);
          next = stopped() ? null : read(c + per);
        },
      };
      const n = rt.withByteSource(slice, kept, out, c * 32,
        (piece) => ext.chunkDigests(piece, chunkSize, BigInt((job.firstIndex ?? 0) + job.first + c)));
      if (n !== Math.min(per, job.count - c) * 32) throw new rt.InternalError(`the library gave ${n / 32} digests for a slice of ${Math.min(per, job.count - c)} chunks`);
      progress(bytes.length);
    }
  } finally {
    kept.release();
    // A read still under way ends before its file is closed.
    await next?.catch(() => {});
    await source.close();
  }
  return out;
}

/** `length` bytes at `at` of `blob`, which must all be there. */
export async function readSlice(blob: Blob, at: number, length: number): Promise<Uint8Array> {
  const b = await blob.slice(at, at + length).arrayBuffer();
  if (b.byteLength !== length) throw new Error("the recording changed while it was read: it is shorter than it was");
  return new Uint8Array(b);
}

type Port = { postMessage(message: unknown, transfer?: Transferable[]): void };

/** A piece of the audio to digest: whole chunks of `chunkSize` bytes from chunk `first`, either
 * read by the caller (`bytes`, for an engine that cannot post the Blob itself to a worker, such
 * as Node's Blobs of a file on disk, or while the caller's thread has time to read) or to be read
 * by the worker (`length` bytes at `at` of `blob`); `firstIndex` as in a DigestJob. */
export type DigestPiece = { chunkSize: number; first: number; firstIndex?: number } &
  ({ bytes: Uint8Array } | { blob: Blob; at: number; length: number });

/** Serves the pieces and ranges posted to a worker: the first message carries the compiled
 * module, which the worker instantiates for itself; each piece's digests are posted back as it is
 * hashed, a range's whole. */
export function serve(port: Port, listen: (handler: (data: unknown) => void) => void): void {
  let ready: Promise<void> | null = null;
  listen(async (data) => {
    const m = data as { module?: WebAssembly.Module; job?: DigestJob; piece?: DigestPiece };
    try {
      if (m.module !== undefined) ready ??= ext.init(m.module);
      if (m.piece !== undefined) {
        await ready;
        const piece = m.piece;
        const bytes = "bytes" in piece ? piece.bytes : await readSlice(piece.blob, piece.at, piece.length);
        const digests = ext.chunkDigests(bytes, BigInt(piece.chunkSize), BigInt((piece.firstIndex ?? 0) + piece.first));
        const first = piece.first;
        port.postMessage({ type: "piece", first, digests } satisfies DigestReply, [digests.buffer]);
        return;
      }
      if (m.job === undefined) return;
      // A range of its own, read by the file's path: its digests are posted back whole.
      await ready;
      const digests = await digestRange(m.job, (bytes) => port.postMessage({ type: "progress", bytes } satisfies DigestReply));
      port.postMessage({ type: "done", digests } satisfies DigestReply, [digests.buffer]);
    } catch (e) {
      const err = e as Error;
      port.postMessage({ type: "failed", name: String(err?.name ?? "Error"), message: String(err?.message ?? e) } satisfies DigestReply);
    }
  });
}

// The work of one of verifyFile's workers, and of verifyFile itself when it has none: the
// digests of one range of the audio's chunks, read from the recording's Blob in slices of whole
// chunks, so that no more than a slice of the recording is ever held. The hashing is the
// library's (chunkDigests); this only reads and counts.
import * as ext from "./orsena_ext.js";

/** A range of chunks to digest: `count` chunks from chunk `first` of the audio, which is
 * `audioLen` bytes at `audioOffset` of the recording, in chunks of `chunkSize` bytes. The
 * recording is `blob`, or in Node the file at `path`, read with a file handle of the reader's
 * own (a path is all a worker needs to read its range). */
export type DigestJob = {
  blob: Blob | null;
  path?: string;
  audioOffset: number;
  audioLen: number;
  chunkSize: number;
  first: number;
  count: number;
};

/** What a worker posts back: bytes of audio hashed since the last message, then the digests
 * of its range, or why it failed. */
export type DigestReply =
  | { type: "progress"; bytes: number }
  | { type: "piece"; first: number; digests: Uint8Array }
  | { type: "done"; digests: Uint8Array }
  | { type: "failed"; name: string; message: string };

// The audio read at a time, two slices a worker (one read while the other is hashed): large
// enough that a read's round trip to the browser's process and a call's cost are small beside
// the hashing (in Chromium, reading a File in slices of 8 MiB gave 581 MiB/s to one reader, of
// 32 MiB 751 MiB/s), small enough for a small memory.
export const PIECE = 16 << 20;

// A file read by its path, in Node: into two buffers of the reader's own that every read reuses,
// so that nothing is left for the collector and the process stays small (a few MiB beside the
// engine's own); a read from the page cache is so cheap beside the hashing that a piece of
// 1 MiB costs no speed.
export const FILE_PIECE = 1 << 20;

/** How many whole chunks of `chunkSize` bytes to read and hash at once, in pieces of about
 * `piece` bytes: a multiple of 16, or of 4 below that, where the piece holds that many. The
 * library hashes the chunks of one call side by side, in the module 4 at a time (16 natively),
 * and a last group of fewer wastes lanes: in Node, 5 one-second chunks of 48 kHz stereo a call
 * took 4.7 s for 3 GiB, 4 a call 3.7 s. */
export function chunksPerPiece(piece: number, chunkSize: number): number {
  const n = Math.max(1, Math.floor(piece / chunkSize));
  return n >= 16 ? n - (n % 16) : n >= 4 ? n - (n % 4) : n;
}

type Source = {
  /** The `length` bytes at `at` (fewer where the recording ends first), in the reader's buffer
   * `slot` (0 or 1) or in fresh memory. */
  read(at: number, length: number, slot: number): Promise<Uint8Array>;
  close(): Promise<void>;
};

// Kept out of bundlers' sight: only Node has it, and only a path needs it.
const FS = "node:fs/promises";

/** A file by its path, in Node: a file handle, and two buffers of `piece` bytes. */
export async function fileSource(path: string, piece: number): Promise<Source> {
  const fs = (await import(/* webpackIgnore: true */ /* @vite-ignore */ FS)) as typeof import("node:fs/promises");
  const handle = await fs.open(path, "r");
  const buffers = [new Uint8Array(piece), new Uint8Array(piece)];
  return {
    async read(at, length, slot) {
      const into = length <= piece ? buffers[slot]!.subarray(0, length) : new Uint8Array(length);
      let done = 0;
      while (done < length) {
        const { bytesRead } = await handle.read(into, done, length - done, at + done);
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
 * process, which takes about as long as hashing what it read. */
export async function digestRange(job: DigestJob, progress: (bytes: number) => void, stopped: () => boolean = () => false): Promise<Uint8Array> {
  const out = new Uint8Array(job.count * 32);
  const per = chunksPerPiece(job.path === undefined ? PIECE : FILE_PIECE, job.chunkSize);
  const source = job.path !== undefined ? await fileSource(job.path, per * job.chunkSize) : blobSource(job.blob!);
  const read = (c: number, slot: number): Promise<Uint8Array> | null => {
    if (c >= job.count) return null;
    const n = Math.min(per, job.count - c);
    const at = (job.first + c) * job.chunkSize;
    const end = Math.min(at + n * job.chunkSize, job.audioLen);
    return source.read(job.audioOffset + at, end - at, slot).then((b) => {
      if (b.byteLength !== end - at) throw new Error("the recording changed while it was read: it is shorter than it was");
      return b;
    });
  };
  let next = read(0, 0);
  try {
    for (let c = 0, slot = 0; next !== null; c += per, slot ^= 1) {
      const bytes = await next;
      next = stopped() ? null : read(c + per, slot ^ 1);
      if (stopped()) break;
      out.set(ext.chunkDigests(bytes, BigInt(job.chunkSize), BigInt(job.first + c)), c * 32);
      progress(bytes.length);
    }
  } finally {
    // A read still under way ends before its file is closed.
    await next?.catch(() => {});
    await source.close();
  }
  return out;
}

type Port = { postMessage(message: unknown, transfer?: Transferable[]): void };

/** A piece of the audio read by the caller, for an engine that cannot post the Blob itself to a
 * worker (Node's Blobs of a file on disk): whole chunks of `chunkSize` bytes from chunk `first`. */
export type DigestPiece = { bytes: Uint8Array; chunkSize: number; first: number };

/** Serves the jobs posted to a worker: the first message carries the compiled module, which the
 * worker instantiates for itself; each job's digests are posted back whole, each piece's as it
 * is hashed. */
export function serve(port: Port, listen: (handler: (data: unknown) => void) => void): void {
  let ready: Promise<void> | null = null;
  listen(async (data) => {
    const m = data as { module?: WebAssembly.Module; job?: DigestJob; piece?: DigestPiece };
    try {
      if (m.module !== undefined) ready ??= ext.init(m.module);
      if (m.piece !== undefined) {
        await ready;
        const { bytes, chunkSize, first } = m.piece;
        const digests = ext.chunkDigests(bytes, BigInt(chunkSize), BigInt(first));
        port.postMessage({ type: "piece", first, digests } satisfies DigestReply, [digests.buffer]);
        return;
      }
      if (m.job === undefined) return;
      await ready;
      const digests = await digestRange(m.job, (bytes) => port.postMessage({ type: "progress", bytes } satisfies DigestReply));
      port.postMessage({ type: "done", digests } satisfies DigestReply, [digests.buffer]);
    } catch (e) {
      const err = e as Error;
      port.postMessage({ type: "failed", name: String(err?.name ?? "Error"), message: String(err?.message ?? e) } satisfies DigestReply);
    }
  });
}

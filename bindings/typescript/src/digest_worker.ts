// The work of one of verifyFile's workers, and of verifyFile itself when it has none: the
// digests of one range of the audio's chunks, read from the recording's Blob in slices of whole
// chunks, so that no more than a slice of the recording is ever held. The hashing is the
// library's (chunkDigests); this only reads and counts.
import * as ext from "./orsena_ext.js";

/** A range of chunks to digest: `count` chunks from chunk `first` of the audio, which is
 * `audioLen` bytes at `audioOffset` of `blob`, in chunks of `chunkSize` bytes. `firstIndex` is
 * the index of the audio's first chunk in its digests, as the library's step gives it (0 but for
 * an excerpt, whose chunks keep their numbers in the original). */
export type DigestJob = {
  blob: Blob;
  audioOffset: number;
  audioLen: number;
  chunkSize: number;
  first: number;
  count: number;
  firstIndex?: number;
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

/** The digests of the job's chunks, 32 bytes each, in order; `progress` hears of each slice.
 * The next slice is read while this one is hashed: reading a File crosses to the browser's own
 * process, which takes about as long as hashing what it read. */
export async function digestRange(job: DigestJob, progress: (bytes: number) => void, stopped: () => boolean = () => false): Promise<Uint8Array> {
  const out = new Uint8Array(job.count * 32);
  const per = Math.max(1, Math.floor(PIECE / job.chunkSize));
  const read = (c: number): Promise<Uint8Array> | null => {
    if (c >= job.count) return null;
    const n = Math.min(per, job.count - c);
    const at = (job.first + c) * job.chunkSize;
    const end = Math.min(at + n * job.chunkSize, job.audioLen);
    return job.blob.slice(job.audioOffset + at, job.audioOffset + end).arrayBuffer().then((b) => {
      if (b.byteLength !== end - at) throw new Error("the recording changed while it was read: it is shorter than it was");
      return new Uint8Array(b);
    });
  };
  let next = read(0);
  for (let c = 0; next !== null; c += per) {
    const bytes = await next;
    next = stopped() ? null : read(c + per);
    if (stopped()) break;
    out.set(ext.chunkDigests(bytes, BigInt(job.chunkSize), BigInt((job.firstIndex ?? 0) + job.first + c)), c * 32);
    progress(bytes.length);
  }
  return out;
}

type Port = { postMessage(message: unknown, transfer?: Transferable[]): void };

/** A piece of the audio read by the caller, for an engine that cannot post the Blob itself to a
 * worker (Node's Blobs of a file on disk): whole chunks of `chunkSize` bytes from chunk `first`
 * (`firstIndex` as in a DigestJob). */
export type DigestPiece = { bytes: Uint8Array; chunkSize: number; first: number; firstIndex?: number };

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
        const { bytes, chunkSize, first, firstIndex } = m.piece;
        const digests = ext.chunkDigests(bytes, BigInt(chunkSize), BigInt((firstIndex ?? 0) + first));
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

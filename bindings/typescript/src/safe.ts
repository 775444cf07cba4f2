// The layer most callers want over the generated functions: sealing with the tool's defaults,
// verifying against several trusted keys, the modified time ranges of a report, and a report's
// reason in words.

import {
  OrsenaError,
  Report,
  SealCheck,
  SealMode,
  Trust,
  circleKeyId,
  publicKey,
  publicKeyId,
  sealWav,
  verifyWav,
} from "./orsena.js";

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
};

/** Seals a 16-bit PCM WAV file and returns the sealed file. Throws `OrsenaError.File` for a
 * file that cannot be sealed and `OrsenaError.InvalidArgument` for a key of the wrong size. */
export function seal(wav: Uint8Array, options: SealOptions): Uint8Array {
  const { circleKey, seed } = options;
  if ((circleKey === undefined) === (seed === undefined)) {
    throw new TypeError("seal: give exactly one of circleKey (circle mode) and seed (public mode)");
  }
  const key = (circleKey ?? seed)!;
  const mode = circleKey !== undefined ? SealMode.CIRCLE : SealMode.PUBLIC;
  const keyId = options.keyId ?? (circleKey !== undefined ? circleKeyId(circleKey) : 0);
  const createdUnix = options.createdUnix ?? BigInt(Math.floor(Date.now() / 1000));
  // The file's own sample rate, from the report of a file with no key to check.
  const chunkFrames = options.chunkFrames ?? Math.max(1, verifyWav(wav, new Trust()).sampleRate);
  return sealWav(wav, mode, key, keyId, createdUnix, options.counter ?? 0, chunkFrames);
}

export type TrustedKeys = {
  /** Circle secrets, each 32 bytes, with the key id it answers to (by default its recommended one). */
  circleKeys?: readonly (Uint8Array | { key: Uint8Array; keyId: number })[];
  /** Pinned Ed25519 public keys, each 32 bytes. */
  pinnedPublicKeys?: readonly Uint8Array[];
};

/** Verifies a WAV file against every key given and returns the report under the key that the
 * seal names (the first given, when the seal names none of them). At most two passes over the
 * audio: one under the first key, and one under the key the seal names if that was another. */
export function verify(wav: Uint8Array, keys: TrustedKeys = {}): Report {
  const circles = (keys.circleKeys ?? []).map((c) =>
    c instanceof Uint8Array ? { key: c, keyId: circleKeyId(c) } : c);
  const candidates: Trust[] = [
    ...circles.map((c) => new Trust({ circleKey: c.key, circleKeyId: c.keyId })),
    ...(keys.pinnedPublicKeys ?? []).map((pk) => new Trust({ pinnedPublicKey: pk })),
  ];
  const first = verifyWav(wav, candidates[0] ?? new Trust());
  if (first.check !== SealCheck.UNKNOWN_KEY || candidates.length < 2) return first;
  const named = candidates.findIndex((t, i) => i > 0 && names(first, t));
  return named < 0 ? first : verifyWav(wav, candidates[named]!);
}

function names(report: Report, trust: Trust): boolean {
  if (report.mode === "circle") return trust.circleKey !== null && trust.circleKeyId === report.keyId;
  if (report.mode !== "public" || trust.pinnedPublicKey === null || report.embeddedPublicKey === null) return false;
  const a = trust.pinnedPublicKey;
  const b = report.embeddedPublicKey;
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export type TimeRange = {
  /** The first frame of the range. */
  readonly startFrame: bigint;
  /** The frame after the last one. */
  readonly endFrame: bigint;
  /** The same in seconds, rounded to the millisecond as the tool shows them. */
  readonly start: number;
  readonly end: number;
};

/** The stretches of audio that changed after sealing: each run of modified chunks as one range
 * of frames and of seconds, in order. */
export function modifiedRanges(report: Report): TimeRange[] {
  if (report.chunkFrames === null || report.modifiedChunks.length === 0) return [];
  const per = BigInt(report.chunkFrames);
  const total = report.nFrames;
  const out: TimeRange[] = [];
  const seconds = (frames: bigint) =>
    report.sampleRate > 0 ? Number((frames * 1000n + BigInt(report.sampleRate) / 2n) / BigInt(report.sampleRate)) / 1000 : 0;
  let i = 0;
  const chunks = report.modifiedChunks;
  while (i < chunks.length) {
    let j = i;
    while (j + 1 < chunks.length && chunks[j + 1] === chunks[j]! + 1) j++;
    const startFrame = BigInt(chunks[i]!) * per;
    let endFrame = BigInt(chunks[j]! + 1) * per;
    if (endFrame > total) endFrame = total;
    out.push({ startFrame, endFrame, start: seconds(startFrame), end: seconds(endFrame) });
    i = j + 1;
  }
  return out;
}

/** What a report's reason means, in the words the tool uses. */
export function reasonText(report: Report, pinned = false): string {
  switch (report.reason) {
    case "none":
      return report.mode === "circle" ? "sealed by the circle, unchanged since" : "signed by the pinned speaker, unchanged since";
    case "no_manifest":
      return "the file carries no seal";
    case "malformed":
      return "the seal chunk is damaged or forged";
    case "unsupported_version":
      return "the seal was made by a newer version of the format";
    case "bad_authenticator":
      return "the circle's tag does not match: not sealed with this circle key, or altered";
    case "bad_signature":
      return "the signature does not verify: the seal was altered or forged";
    case "untrusted_key":
      if (report.mode === "circle") return "sealed under a circle key you do not hold";
      return pinned ? "signed by a key other than the one you pinned" : "signed by a key you have not pinned";
    case "format_changed":
      return "the recording was re-encoded or cut since it was sealed";
    case "modified":
      return "some of the audio changed after sealing";
    default:
      return report.reason;
  }
}

export { publicKey, publicKeyId, OrsenaError };

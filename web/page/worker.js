// The page's worker: the library runs here, off the page's thread, so the page stays responsive
// and can show progress. It receives the recording as the File itself, the keys as they were
// given (typed, or key files) and reads them with the library, verifies the File in slices with
// several workers of its own each hashing a range of the audio, and sends back progress, then
// the result; it keeps nothing between checks. Stopping it stops its workers.
"use strict";

// The module variant with the SIMD SHA-256 kernel where the engine validates SIMD, the portable
// one elsewhere (and in the benchmark's page that carries no other); only the one used is decoded.
const simd = MODULE_SIMD_BASE64 !== null && orsena.simdSupported();
const ready = (async () => {
  const bytes = Uint8Array.from(atob(simd ? MODULE_SIMD_BASE64 : MODULE_BASE64), (c) => c.charCodeAt(0));
  await orsena.init(bytes);
})();

// Every message names the check it belongs to, so that the page can drop those of a check it
// has given up.
let current = 0;
const post = (message) => self.postMessage({ id: current, ...message });

// A key as the listener gave it: typed or pasted (its hex digits), or a key file, read by the
// library as the kind the field takes; a refusal says what the field takes and never quotes it.
async function key(given, kind, field) {
  if (given === null) return null;
  try {
    const read = typeof given === "string"
      ? orsena.readKeyFile(new TextEncoder().encode(given), kind)
      : await orsena.readKey(given, kind);
    return read.key;
  } catch (e) {
    if (!(e instanceof orsena.OrsenaError)) throw e;
    const what = typeof given === "string" ? field : `${field} file "${given.name}"`;
    throw new KeyProblem(`${what}: ${e.reason}.`);
  }
}

class KeyProblem extends Error {}

// Lowest and highest sample of each of `columns` stretches of the audio, over all channels,
// read in slices of the File: the whole of a short recording, a slice at the start of each
// stretch of a long one.
async function waveform(file, audio, channels, columns) {
  const frameBytes = 2 * Math.max(1, channels);
  const frames = Math.floor(audio.length / frameBytes);
  const low = new Int16Array(columns);
  const high = new Int16Array(columns);
  const per = frames / columns;
  for (let c = 0; c < columns; c++) {
    const first = Math.floor(c * per);
    const count = Math.min(Math.max(1, Math.floor((c + 1) * per) - first), 16384);
    const at = audio.offset + first * frameBytes;
    const buf = await file.slice(at, at + count * frameBytes).arrayBuffer();
    const samples = new Int16Array(buf, 0, Math.floor(buf.byteLength / 2));
    let lo = 0;
    let hi = 0;
    for (const s of samples) {
      if (s < lo) lo = s;
      if (s > hi) hi = s;
    }
    low[c] = lo;
    high[c] = hi;
  }
  return { low, high };
}

function plain(report) {
  return {
    check: orsena.SealCheck[report.check],
    reason: report.reason,
    reasonText: null,
    mode: report.mode,
    keyId: report.keyId,
    keyIdText: report.keyId === null ? null : orsena.keyIdText(report.keyId),
    createdUnix: report.createdUnix === null ? null : report.createdUnix.toString(),
    createdText: report.createdUnix === null ? null : orsena.dateText(report.createdUnix),
    counter: report.counter,
    sampleRate: report.sampleRate,
    channels: report.channels,
    nFrames: report.nFrames.toString(),
    chunkFrames: report.chunkFrames,
    // Lengths as the tool shows them, rounded by the library; none without a sample rate.
    lengthText: report.sampleRate > 0 ? orsena.secondsText(report.nFrames, report.sampleRate) : null,
    chunkText: report.sampleRate > 0 && report.chunkFrames !== null
      ? orsena.secondsText(report.chunkFrames, report.sampleRate) : null,
    nChunks: report.nChunks,
    authenticated: report.authenticated,
    modifiedChunks: Array.from(report.modifiedChunks),
    embeddedPublicKey: report.embeddedPublicKey === null ? null : Array.from(report.embeddedPublicKey, (b) => b.toString(16).padStart(2, "0")).join(""),
  };
}

self.onmessage = async (event) => {
  const { id, file, seal, pinned, circle, alwaysSeals, workers } = event.data;
  current = id;
  let circleKey = null;
  try {
    await ready;
    let pin;
    try {
      pin = await key(pinned, orsena.KeyKind.SPEAKER_PUBLIC_KEY, "The speaker's public key");
      circleKey = await key(circle, orsena.KeyKind.CIRCLE_KEY, "The circle's key");
    } catch (e) {
      if (e instanceof KeyProblem) return post({ type: "keyproblem", message: e.message });
      throw e;
    }
    post({ type: "progress", done: 0 });
    const keys = {
      pinnedPublicKeys: pin ? [pin] : [],
      circleKeys: circleKey ? [circleKey] : [],
      contact: alwaysSeals ? new orsena.Contact({ alwaysSeals: true, strict: false }) : null,
    };
    let audio = null;
    let v;
    const started = performance.now();
    try {
      v = await orsena.verifyFile(file, keys, {
        workers,
        onAudio: (a) => { audio = a; },
        onProgress: (hashed, total) => post({ type: "progress", done: total > 0 ? hashed / total : 1 }),
        ...(seal ? { seal } : {}),
      });
    } catch (e) {
      if (e instanceof orsena.OrsenaError) return post({ type: "refused", reason: e.reason });
      throw e;
    }
    const elapsedMs = performance.now() - started;
    const result = plain(v.report);
    result.reasonText = orsena.reasonText(v, pin !== null);
    result.ranges = v.modifiedRanges.map((r) => ({ start: r.startSeconds, end: r.endSeconds }));
    // An excerpt: its place in the original, and its changes there, as the library gives them.
    const x = v.excerpt;
    // Its times as the tool shows them, from the library; none where it has no seconds.
    const clock = (frame, seconds) => seconds === null ? null : orsena.clockText(frame, v.report.sampleRate);
    const excerpt = x === null ? null : {
      firstChunk: x.firstChunk, nChunks: x.nChunks, ofChunks: x.ofChunks,
      startFrame: x.startFrame?.toString() ?? null, endFrame: x.endFrame?.toString() ?? null, ofFrames: x.ofFrames?.toString() ?? null,
      startSeconds: x.startSeconds, endSeconds: x.endSeconds, ofSeconds: x.ofSeconds,
      startText: clock(x.startFrame, x.startSeconds), endText: clock(x.endFrame, x.endSeconds), ofText: clock(x.ofFrames, x.ofSeconds),
      ranges: x.modifiedRanges.map((r) => ({ firstChunk: r.firstChunk, lastChunk: r.lastChunk, startFrame: r.startFrame.toString(),
        endFrame: r.endFrame.toString(), start: r.startSeconds, end: r.endSeconds,
        startText: clock(r.startFrame, r.startSeconds), endText: clock(r.endFrame, r.endSeconds) })),
    };
    post({ type: "progress", done: 1, stage: "picture" });
    const picture = audio && audio.length > 0 ? await waveform(file, audio, v.report.channels, 1200) : null;
    post({ type: "result", verdict: orsena.Verdict[v.verdict], report: result, picture, elapsedMs, size: file.size,
      excerpt, seal: seal ? seal.name : null,
      module: simd ? "simd" : "portable", workers });
  } catch (e) {
    // An internal failure (the next check starts a fresh instance) or a bug of the page.
    post({ type: "failed", message: String(e && e.message ? e.message : e) });
  } finally {
    if (circleKey) circleKey.fill(0);
  }
};

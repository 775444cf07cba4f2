// The page's worker: the library runs here, off the page's thread, so the page stays responsive
// and can show progress. It receives a file and the keys of one check, and sends back progress,
// then the result; it keeps nothing between checks.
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

// The audio's place in the file, for the picture only (the library checks the file itself):
// the first "data" chunk of a RIFF WAVE file, walking the chunk headers.
function audioOf(bytes) {
  const d = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12) return null;
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = d.getUint32(at + 4, true);
    if (id === "data") return bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return null;
}

// Lowest and highest sample of each of `columns` stretches of the audio, over all channels.
function waveform(audio, channels, columns) {
  const samples = new Int16Array(audio.buffer.slice(audio.byteOffset, audio.byteOffset + (audio.byteLength & ~1)));
  const frames = Math.floor(samples.length / Math.max(1, channels));
  const low = new Int16Array(columns);
  const high = new Int16Array(columns);
  const per = Math.max(1, frames / columns);
  for (let c = 0; c < columns; c++) {
    let lo = 0;
    let hi = 0;
    const end = Math.min(frames, Math.floor((c + 1) * per)) * channels;
    // A long recording is sampled (every 16th frame): the picture has a few pixels per column.
    const step = per > 4096 ? 16 * channels : 1;
    for (let i = Math.floor(c * per) * channels; i < end; i += step) {
      const s = samples[i];
      if (s < lo) lo = s;
      if (s > hi) hi = s;
    }
    low[c] = lo;
    high[c] = hi;
    if ((c & 63) === 0) post({ type: "progress", stage: "picture", done: c / columns });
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
    createdUnix: report.createdUnix === null ? null : report.createdUnix.toString(),
    counter: report.counter,
    sampleRate: report.sampleRate,
    channels: report.channels,
    nFrames: report.nFrames.toString(),
    chunkFrames: report.chunkFrames,
    nChunks: report.nChunks,
    authenticated: report.authenticated,
    modifiedChunks: Array.from(report.modifiedChunks),
    embeddedPublicKey: report.embeddedPublicKey === null ? null : Array.from(report.embeddedPublicKey, (b) => b.toString(16).padStart(2, "0")).join(""),
  };
}

self.onmessage = async (event) => {
  const { id, file, pinned, circleKey, alwaysSeals } = event.data;
  current = id;
  try {
    await ready;
    const bytes = new Uint8Array(file);
    post({ type: "progress", stage: "check", done: 0 });
    const keys = { pinnedPublicKeys: pinned ? [pinned] : [], circleKeys: circleKey ? [circleKey] : [] };
    let report;
    const started = performance.now();
    try {
      report = orsena.verify(bytes, keys);
    } catch (e) {
      if (e instanceof orsena.OrsenaError) {
        post({ type: "refused", reason: e.reason });
        return;
      }
      throw e;
    } finally {
      if (circleKey) circleKey.fill(0);
    }
    const elapsedMs = performance.now() - started;
    const contact = alwaysSeals ? new orsena.Contact({ alwaysSeals: true, strict: false }) : null;
    const verdict = orsena.Verdict[orsena.decide(report.check, contact)];
    const result = plain(report);
    result.reasonText = orsena.reasonText(report, pinned !== null);
    result.ranges = orsena.modifiedRanges(report).map((r) => ({ start: r.start, end: r.end }));
    const audio = audioOf(bytes);
    const picture = audio ? waveform(audio, report.channels, 1200) : null;
    post({ type: "result", verdict, report: result, picture, elapsedMs, size: bytes.length, module: simd ? "simd" : "portable" });
  } catch (e) {
    // An internal failure (the next check starts a fresh instance) or a bug of the page.
    post({ type: "failed", message: String(e && e.message ? e.message : e) });
  }
};

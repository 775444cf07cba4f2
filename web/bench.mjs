// Throughput of verify on one recording (about 100 MiB, one thread, the page with one worker
// hashing): the native library
// (through its Python binding), the WebAssembly module in Node, and the same module in Chromium
// (one call over the recording in memory, and the verification page with one worker, reading the
// File), each module in both variants (the SIMD SHA-256 kernel and the portable path), and a worker
// that only reads the File, side by side in one run, with the machine and the browser's version;
// then a recording of 1 GiB read as a File by the page with as many workers
// as cores, beside the native tool's `orsena verify --jobs N` on the same cores. Run by `scripts/web.sh --bench`, after the tests built what it needs.
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, statSync, truncateSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const build = process.env.ORSENA_BUILD;
const root = process.env.ORSENA_ROOT;
const dist = path.join(build, "user", "node_modules", "orsena", "dist");
const o = await import(pathToFileURL(path.join(dist, "index.js")).href);
const { chromium } = await import(pathToFileURL(path.join(process.env.ORSENA_NODE_MODULES, "playwright-core", "index.mjs")).href);
await o.init();

const cpu = (readFileSync("/proc/cpuinfo", "utf8").match(/^model name\s*:\s*(.*)$/m) ?? [, os.cpus()[0]?.model])[1];
console.log(`cpu: ${cpu}; kernel: ${os.release()}; node ${process.version}`);

// 100 MiB of 48 kHz mono, sealed in public mode.
const frames = 52_428_800;
const wav = new Uint8Array(44 + 2 * frames);
const d = new DataView(wav.buffer);
const head = [["RIFF", 0], ["WAVEfmt ", 8], ["data", 36]];
for (const [text, at] of head) wav.set(new TextEncoder().encode(text), at);
d.setUint32(4, 36 + 2 * frames, true);
d.setUint32(16, 16, true);
d.setUint16(20, 1, true);
d.setUint16(22, 1, true);
d.setUint32(24, 48000, true);
d.setUint32(28, 96000, true);
d.setUint16(32, 2, true);
d.setUint16(34, 16, true);
d.setUint32(40, 2 * frames, true);
const samples = new Int16Array(wav.buffer, 44, frames);
for (let i = 0; i < frames; i++) samples[i] = (i * 7919) & 0x7fff;
const seed = new Uint8Array(32).fill(5);
const pinned = o.publicKey(seed);
const sealed = o.seal(wav, { seed, createdUnix: 1766052000n });
const file = path.join(build, "bench.wav");
writeFileSync(file, sealed);
const mib = sealed.length / 2 ** 20;
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const runs = 5;

const native = JSON.parse(execFileSync("python3", ["-c", `
import json, sys, time, orsena
wav = open(sys.argv[1], "rb").read()
trust = orsena.Trust(pinned_public_key=bytes.fromhex(sys.argv[2]))
times = []
for _ in range(${runs}):
    t = time.perf_counter(); r = orsena.verify_wav(wav, trust); times.append(time.perf_counter() - t)
    assert r.check == orsena.SealCheck.VALID
print(json.dumps(times))
`, file, Buffer.from(pinned).toString("hex")], {
  encoding: "utf8",
  env: { ...process.env, PYTHONPATH: path.join(root, "build", "default", "bindings", "python"),
         ORSENA_FFI_LIBRARY: path.join(root, "build", "default", "ffi", "liborsena_ffi.so") },
}));

// In Node, each variant loaded in turn (init() takes the module given).
const inNode = {};
for (const variant of ["portable", "simd"]) {
  await o.init(new Uint8Array(readFileSync(path.join(dist, variant === "simd" ? "orsena_ffi_simd.wasm" : "orsena_ffi.wasm"))));
  inNode[variant] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    const r = o.verifyWav(sealed, new o.Trust({ pinnedPublicKey: pinned }));
    inNode[variant].push((performance.now() - t) / 1000);
    if (r.check !== o.SealCheck.VALID) throw new Error("not valid in Node");
  }
}

// The page as an engine without SIMD runs it, beside the page as shipped.
const portablePage = path.join(build, "orsena-verify-portable.html");
execFileSync(process.execPath, [path.join(root, "web", "build_page.mjs"), path.join(build, "package", "dist"), portablePage, "--portable-only"]);

const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
const version = browser.version();
const inBrowser = {};
for (const [variant, html] of [["portable", portablePage], ["simd", path.join(build, "orsena-verify.html")]]) {
  const page = await browser.newPage();
  await page.goto(`${pathToFileURL(html).href}?workers=1`);
  await page.waitForSelector("body[data-state=ready]");
  inBrowser[variant] = [];
  for (let i = 0; i < runs; i++) {
    await page.fill("#pinned", Buffer.from(pinned).toString("hex"));
    await page.setInputFiles("#file", file);
    await page.evaluate(() => { document.body.dataset.state = "checking"; });
    await page.click("#check");
    await page.waitForFunction(() => document.body.dataset.state !== "checking", null, { timeout: 300_000 });
    if ((await page.evaluate(() => document.body.dataset.state)) !== "VERIFIED") throw new Error("not verified in Chromium");
    const used = await page.evaluate(() => document.body.dataset.module);
    if (used !== variant) throw new Error(`the ${variant} page ran the ${used} module`);
    inBrowser[variant].push(Number(await page.evaluate(() => document.body.dataset.elapsedMs)) / 1000);
  }
  await page.close();
}

// The package in a page of Chromium's own (served from memory: a module cannot be imported from
// file://), with what bounds the page's figures: one call of each variant over the recording
// already in memory, on the page's thread (the hashing alone, as in Node); and workers that only
// read a File in slices as verifyFile's do, hashing nothing (how fast Chromium hands the bytes
// of a File to a page).
const served = "http://orsena.bench/";
async function servedPage() {
  const page = await browser.newPage();
  await page.route(`${served}**`, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1);
    if (name === "") return route.fulfill({ contentType: "text/html", body: "<!doctype html><input type=file id=f>" });
    return route.fulfill({ contentType: name.endsWith(".js") ? "text/javascript" : "application/octet-stream",
      body: readFileSync(path.join(dist, name)) });
  });
  await page.goto(served);
  return page;
}
const inBrowserBuffer = {};
{
  const page = await servedPage();
  await page.setInputFiles("#f", file);
  for (const variant of ["portable", "simd"]) {
    inBrowserBuffer[variant] = await page.evaluate(async ({ wasm, pin, runs }) => {
      const o = await import("/index.js");
      await o.init(new Uint8Array(await (await fetch(wasm)).arrayBuffer()));
      const wav = new Uint8Array(await document.querySelector("#f").files[0].arrayBuffer());
      const pinned = Uint8Array.from(pin.match(/../g), (h) => parseInt(h, 16));
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        const r = o.verifyWav(wav, new o.Trust({ pinnedPublicKey: pinned }));
        times.push((performance.now() - t) / 1000);
        if (r.check !== o.SealCheck.VALID) throw new Error("not valid in Chromium");
      }
      return times;
    }, { wasm: `/${variant === "simd" ? "orsena_ffi_simd.wasm" : "orsena_ffi.wasm"}`, pin: Buffer.from(pinned).toString("hex"), runs });
  }
  await page.close();
}
// Seconds for `readers` workers to read all of `what` in slices of `slice` bytes, each its own
// range, nothing hashed; the workers are started before the clock. `how` is the way of reading:
// "promise", each slice's arrayBuffer() as verifyFile's workers read; "sync", FileReaderSync's
// readAsArrayBuffer of each slice (no promise round trip, a worker's only); "byob", the range's
// stream() read by a BYOB reader into one buffer of the worker's own, reused for every slice.
async function readOnly(what, readers, slice, how = "promise") {
  const page = await servedPage();
  await page.setInputFiles("#f", what);
  const times = await page.evaluate(async ({ readers, slice, runs, how }) => {
    const f = document.querySelector("#f").files[0];
    const code = `onmessage = async ({ data: { f, from, to, slice, how } }) => {
      if (how === "sync") {
        const r = new FileReaderSync();
        for (let at = from; at < to; at += slice) r.readAsArrayBuffer(f.slice(at, Math.min(at + slice, to)));
      } else if (how === "byob") {
        const reader = f.slice(from, to).stream().getReader({ mode: "byob" });
        let buffer = new ArrayBuffer(slice);
        for (;;) {
          let got = 0;
          while (got < slice) {
            const { value, done } = await reader.read(new Uint8Array(buffer, got, slice - got));
            if (done) break;
            buffer = value.buffer;
            got += value.byteLength;
          }
          if (got < slice) break;
        }
      } else {
        for (let at = from; at < to; at += slice) await f.slice(at, Math.min(at + slice, to)).arrayBuffer();
      }
      postMessage(0);
    };`;
    const url = URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
    const workers = Array.from({ length: readers }, () => new Worker(url));
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      await Promise.all(workers.map((w, k) => new Promise((resolve) => {
        w.onmessage = resolve;
        w.postMessage({ f, from: Math.floor((f.size * k) / readers), to: Math.floor((f.size * (k + 1)) / readers), slice, how });
      })));
      times.push((performance.now() - t) / 1000);
    }
    for (const w of workers) w.terminate();
    return times;
  }, { readers, slice, runs, how });
  await page.close();
  return times;
}
// Whether a stream's BYOB reader can read into the module's memory itself (one copy less): a
// read detaches the view's buffer, and the memory of a WebAssembly instance cannot be detached.
async function byobIntoModuleMemory() {
  const page = await servedPage();
  await page.setInputFiles("#f", file);
  const said = await page.evaluate(async () => {
    const memory = new WebAssembly.Memory({ initial: 256 });
    const reader = document.querySelector("#f").files[0].slice(0, 1 << 20).stream().getReader({ mode: "byob" });
    try {
      await reader.read(new Uint8Array(memory.buffer, 0, 1 << 20));
      return "it can";
    } catch (e) {
      return `${e.name}: ${e.message}`;
    }
  });
  await page.close();
  return said;
}
// Seconds for `n` workers to verify the 100 MiB recording, each its own copy already in memory,
// all at once: the hashing of that many workers, with no File read.
async function hashOnly(n) {
  const page = await servedPage();
  await page.setInputFiles("#f", file);
  const times = await page.evaluate(async ({ n, runs, pin }) => {
    const code = `let o, wav, pinned;
      onmessage = async ({ data }) => {
        if (data.wav) {
          o = await import("${location.origin}/index.js");
          await o.init(new Uint8Array(await (await fetch("${location.origin}/orsena_ffi_simd.wasm")).arrayBuffer()));
          wav = data.wav; pinned = data.pinned;
          postMessage(0);
          return;
        }
        const r = o.verifyWav(wav, new o.Trust({ pinnedPublicKey: pinned }));
        postMessage(r.check === o.SealCheck.VALID ? 0 : 1);
      };`;
    const url = URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
    const wav = new Uint8Array(await document.querySelector("#f").files[0].arrayBuffer());
    const pinned = Uint8Array.from(pin.match(/../g), (h) => parseInt(h, 16));
    const workers = Array.from({ length: n }, () => new Worker(url, { type: "module" }));
    const ask = (w, m) => new Promise((resolve, reject) => {
      w.onmessage = ({ data }) => (data === 0 ? resolve() : reject(new Error("not valid in a worker")));
      w.onerror = (e) => reject(new Error(e.message));
      w.postMessage(m);
    });
    await Promise.all(workers.map((w) => ask(w, { wav: wav.slice(), pinned })));
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      await Promise.all(workers.map((w) => ask(w, {})));
      times.push((performance.now() - t) / 1000);
    }
    for (const w of workers) w.terminate();
    return times;
  }, { n, runs, pin: Buffer.from(pinned).toString("hex") });
  await page.close();
  return times;
}
const readOne = await readOnly(file, 1, 8 << 20);
const readOneSync = await readOnly(file, 1, 8 << 20, "sync");
const readOneByob = await readOnly(file, 1, 8 << 20, "byob");
const intoMemory = await byobIntoModuleMemory();

// Seconds for `readers` workers reading `what` and `hashers` workers hashing it apart, at once:
// each reader reads its own range as one stream, by a BYOB reader, into three buffers of 40
// one-second chunks of 48 kHz stereo that it moves to a free hasher and is given back; each
// hasher (started before the clock) takes the chunks' digests with the SIMD kernel. The pieces
// are cut from the file's start, not the audio's, which changes nothing of the cost. A sketch of
// the page with its reading and hashing on threads apart, as the page's own workers do both.
async function readersAndHashers(what, readers, hashers) {
  const page = await servedPage();
  await page.setInputFiles("#f", what);
  const times = await page.evaluate(async ({ R, H, runs }) => {
    const f = document.querySelector("#f").files[0];
    const chunk = 192000, piece = 40 * chunk;
    const readerCode = `let reader, to, at, busy = false; const buffers = [];
      onmessage = async ({ data }) => {
        if (data.range) {
          [at, to] = data.range;
          reader = data.f.slice(at, to).stream().getReader({ mode: "byob" });
          for (let i = 0; i < 3; i++) buffers.push(new ArrayBuffer(${piece}));
        }
        if (data.back) buffers.push(data.back);
        while (buffers.length > 0 && at < to && !busy) {
          busy = true;
          let buffer = buffers.pop();
          const want = Math.min(${piece}, to - at);
          let got = 0;
          while (got < want) {
            const { value, done } = await reader.read(new Uint8Array(buffer, got, want - got));
            if (value !== undefined) { buffer = value.buffer; got += value.byteLength; }
            if (done) break;
          }
          at += got;
          busy = false;
          postMessage({ buffer, length: got, last: at >= to }, [buffer]);
        }
      };`;
    const hasherCode = `let ext;
      onmessage = async ({ data }) => {
        if (data.init) {
          ext = await import("${location.origin}/orsena_ext.js");
          await ext.init(new Uint8Array(await (await fetch("${location.origin}/orsena_ffi_simd.wasm")).arrayBuffer()));
          postMessage({});
          return;
        }
        ext.chunkDigests(new Uint8Array(data.buffer, 0, data.length), ${chunk}n, 0n);
        postMessage({ buffer: data.buffer, reader: data.reader }, [data.buffer]);
      };`;
    const url = (code) => URL.createObjectURL(new Blob([code], { type: "text/javascript" }));
    const hashing = Array.from({ length: H }, () => new Worker(url(hasherCode), { type: "module" }));
    await Promise.all(hashing.map((h) => new Promise((resolve) => { h.onmessage = resolve; h.postMessage({ init: true }); })));
    const pieces = Math.ceil(f.size / piece);
    const times = [];
    for (let i = 0; i < runs; i++) {
      const reading = Array.from({ length: R }, () => new Worker(url(readerCode)));
      const t = performance.now();
      await new Promise((resolve) => {
        const free = [...hashing];
        const queue = [];
        let left = R;
        let out = 0;
        const pump = () => {
          while (free.length > 0 && queue.length > 0) {
            const m = queue.shift();
            out++;
            free.pop().postMessage(m, [m.buffer]);
          }
          if (left === 0 && out === 0 && queue.length === 0) resolve();
        };
        for (const h of hashing) {
          h.onmessage = ({ data }) => {
            out--;
            free.push(h);
            reading[data.reader].postMessage({ back: data.buffer }, [data.buffer]);
            pump();
          };
        }
        reading.forEach((w, k) => {
          w.onmessage = ({ data }) => {
            queue.push({ buffer: data.buffer, length: data.length, reader: k });
            if (data.last) left--;
            pump();
          };
          w.postMessage({ f, range: [Math.floor((pieces * k) / R) * piece, Math.min(f.size, Math.floor((pieces * (k + 1)) / R) * piece)] });
        });
      });
      times.push((performance.now() - t) / 1000);
      for (const w of reading) w.terminate();
    }
    for (const h of hashing) h.terminate();
    return times;
  }, { R: readers, H: hashers, runs });
  await page.close();
  return times;
}

// 1 GiB of 48 kHz stereo, sealed by the native tool from a sparse file (the hashing does not
// depend on what the audio is), verified by the tool with --jobs N and by the page with N
// workers, N the cores.
const cores = os.availableParallelism();
const big = path.join(build, "bench-1GiB.wav");
{
  const raw = path.join(build, "bench-1GiB-unsealed.wav");
  const audio = 2 ** 30;
  const h = new Uint8Array(44);
  const v = new DataView(h.buffer);
  for (const [text, at] of head) h.set(new TextEncoder().encode(text), at);
  v.setUint32(4, 36 + audio, true); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 2, true);
  v.setUint32(24, 48000, true); v.setUint32(28, 192000, true); v.setUint16(32, 4, true); v.setUint16(34, 16, true);
  v.setUint32(40, audio, true);
  rmSync(big, { force: true });
  writeFileSync(raw, h);
  truncateSync(raw, 44 + audio);
  const seedFile = path.join(build, "bench.seed");
  writeFileSync(seedFile, seed, { mode: 0o600 });
  execFileSync(path.join(root, "build", "default", "cli", "orsena"), ["seal", raw, "-o", big, "--seed", seedFile], { stdio: "ignore" });
  rmSync(raw);
}
const bigMib = statSync(big).size / 2 ** 20;
const tool = path.join(root, "build", "default", "cli", "orsena");
const nativeJobs = [];
for (let i = 0; i < runs; i++) {
  const t = performance.now();
  execFileSync(tool, ["verify", big, "--pin", Buffer.from(pinned).toString("hex"), "--jobs", String(cores), "--status"], { stdio: "ignore" });
  nativeJobs.push((performance.now() - t) / 1000);
}
// Seconds for the page to verify the 1 GiB recording with `n` workers.
async function pageWith(n) {
  const times = [];
  const page = await browser.newPage();
  await page.goto(`${pathToFileURL(path.join(build, "orsena-verify.html")).href}?workers=${n}`);
  await page.waitForSelector("body[data-state=ready]");
  for (let i = 0; i < runs; i++) {
    await page.fill("#pinned", Buffer.from(pinned).toString("hex"));
    await page.setInputFiles("#file", big);
    await page.evaluate(() => { document.body.dataset.state = "checking"; });
    await page.click("#check");
    await page.waitForFunction(() => document.body.dataset.state !== "checking", null, { timeout: 300_000 });
    if ((await page.evaluate(() => document.body.dataset.state)) !== "VERIFIED") throw new Error("1 GiB not verified in Chromium");
    times.push(Number(await page.evaluate(() => document.body.dataset.elapsedMs)) / 1000);
  }
  await page.close();
  return times;
}
// As many workers as cores, then fewer (leaving cores to the browser's own reading threads), and
// as many again, so that a change of the machine's load between them shows.
const fewer = Math.max(1, cores - 2);
const pageJobs = await pageWith(cores);
const pageFewer = await pageWith(fewer);
const pageHalf = await pageWith(Math.max(1, Math.floor(cores / 2)));
const pageJobsAgain = await pageWith(cores);
const readAll = await readOnly(big, cores, 8 << 20);
const readAllSync = await readOnly(big, cores, 8 << 20, "sync");
const readAllByob = await readOnly(big, cores, 8 << 20, "byob");
const hashAll = await hashOnly(cores);
const splitReaders = Math.max(1, Math.floor(cores / 2));
const split = await readersAndHashers(big, splitReaders, Math.max(1, cores - splitReaders));
rmSync(big);
await browser.close();

const row = (name, times) => {
  const s = median(times);
  return `${name.padEnd(40)} ${(mib / s).toFixed(0).padStart(6)} MiB/s  (${(s * 1000).toFixed(0)} ms, median of ${runs})`;
};
console.log(`verify, ${mib.toFixed(1)} MiB, one thread:`);
console.log(row("native (liborsena_ffi.so)", native));
const ofNative = (times) => `  ${(median(native) / median(times) * 100).toFixed(0)}% of native`;
const speedup = (runsOf) => `  SIMD ${(median(runsOf.portable) / median(runsOf.simd)).toFixed(2)}x the portable path`;
console.log(`Chromium ${version}`);
for (const [where, runsOf] of [["Node", inNode], ["Chromium, in memory", inBrowserBuffer], ["the page, 1 worker", inBrowser]]) {
  console.log(row(`${where}, portable`, runsOf.portable) + ofNative(runsOf.portable));
  console.log(row(`${where}, SIMD kernel`, runsOf.simd) + ofNative(runsOf.simd) + speedup(runsOf));
}
console.log(row("Chromium, 1 worker only reading the File", readOne) + "  (8 MiB slices, arrayBuffer() of each, nothing hashed)");
console.log(row("  the same, FileReaderSync", readOneSync) + "  (readAsArrayBuffer of each slice)");
console.log(row("  the same, one stream, BYOB reader", readOneByob) + "  (into one reused 8 MiB buffer)");
console.log(`a BYOB read into the module's memory: ${intoMemory}`);
const bigRow = (name, times) => {
  const t = median(times);
  return `${name.padEnd(40)} ${(bigMib / t).toFixed(0).padStart(6)} MiB/s  (${(t * 1000).toFixed(0)} ms, median of ${runs})`;
};
console.log(`verify, ${bigMib.toFixed(1)} MiB, ${cores} cores:`);
console.log(bigRow(`native tool, orsena verify --jobs ${cores}`, nativeJobs) + "  (the whole process)");
console.log(bigRow(`the page in Chromium, ${cores} workers`, pageJobs) +
  `  ${(median(nativeJobs) / median(pageJobs) * 100).toFixed(0)}% of native`);
const ofNativeJobs = (times) => `  ${(median(nativeJobs) / median(times) * 100).toFixed(0)}% of native`;
console.log(bigRow(`the page in Chromium, ${fewer} workers`, pageFewer) + ofNativeJobs(pageFewer));
console.log(bigRow(`the page in Chromium, ${Math.max(1, Math.floor(cores / 2))} workers`, pageHalf) + ofNativeJobs(pageHalf));
console.log(bigRow(`the page in Chromium, ${cores} workers again`, pageJobsAgain) + ofNativeJobs(pageJobsAgain));
console.log(bigRow(`Chromium, ${cores} workers only reading`, readAll) + ofNativeJobs(readAll) +
  " (8 MiB slices, arrayBuffer() of each, nothing hashed)");
console.log(bigRow("  the same, FileReaderSync", readAllSync) + ofNativeJobs(readAllSync));
console.log(bigRow("  the same, one stream each, BYOB reader", readAllByob) + ofNativeJobs(readAllByob) + " (into one reused buffer each)");
console.log(`${(cores * mib).toFixed(0)} MiB, ${cores} workers only hashing (the SIMD kernel), each its own copy of the ${mib.toFixed(0)} MiB recording in memory: ` +
  `${(cores * mib / median(hashAll)).toFixed(0)} MiB/s (${(median(hashAll) * 1000).toFixed(0)} ms, median of ${runs})  ` +
  `${((cores * mib / median(hashAll)) / (bigMib / median(nativeJobs)) * 100).toFixed(0)}% of native`);
console.log(bigRow(`${splitReaders} workers reading (BYOB streams) and ${Math.max(1, cores - splitReaders)} hashing apart`, split) +
  ofNativeJobs(split) + " (chunks' digests only, the hashers started before the clock)");

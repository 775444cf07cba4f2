// The verification page in Debian's Chromium, driven by playwright-core: each state the page
// can be in, at 360 px wide, with a screenshot of each kept in build/web/screenshots for a
// person to look at, no request made after the page loaded, and the keyboard alone enough.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { orsena as o } from "../../bindings/typescript/test/package.mjs";

const build = process.env.ORSENA_BUILD;
const { chromium } = await import(pathToFileURL(path.join(process.env.ORSENA_NODE_MODULES, "playwright-core", "index.mjs")).href);
const shots = path.join(build, "screenshots");
const files = path.join(build, "page-files");
mkdirSync(shots, { recursive: true });
mkdirSync(files, { recursive: true });

const seed = new Uint8Array(32).map((_, i) => 3 * i + 1);
const pinned = Buffer.from(o.publicKey(seed)).toString("hex");
const voice = new Uint8Array(readFileSync(path.join(process.env.ORSENA_ROOT, "tests", "data", "voice_16k.wav")));

function wav(rate, frames, bits = 16, fill = (i) => Math.round(8000 * Math.sin(i / 20) * Math.sin(i / 40000))) {
  const bytesPer = bits / 8;
  const out = new Uint8Array(44 + frames * bytesPer);
  const d = new DataView(out.buffer);
  out.set(new TextEncoder().encode("RIFF"), 0);
  d.setUint32(4, 36 + frames * bytesPer, true);
  out.set(new TextEncoder().encode("WAVEfmt "), 8);
  d.setUint32(16, 16, true);
  d.setUint16(20, 1, true);
  d.setUint16(22, 1, true);
  d.setUint32(24, rate, true);
  d.setUint32(28, rate * bytesPer, true);
  d.setUint16(32, bytesPer, true);
  d.setUint16(34, bits, true);
  out.set(new TextEncoder().encode("data"), 36);
  d.setUint32(40, frames * bytesPer, true);
  if (bits === 16) {
    const samples = new Int16Array(out.buffer, 44, frames);
    for (let i = 0; i < frames; i++) samples[i] = fill(i);
  }
  return out;
}

const sealed = o.seal(voice, { seed, createdUnix: 1766052000n, chunkFrames: 4000 });
const edited = sealed.slice();
edited[Buffer.from(sealed).indexOf("data") + 8 + 2 * 20000] ^= 1; // frame 20000: chunk 5, 1.25 s to 1.5 s
const otherSeed = new Uint8Array(32).fill(9);
const otherKey = o.seal(voice, { seed: otherSeed, createdUnix: 1766052000n });
// The key id as the tool prints it.
const otherId = o.publicKeyId(o.publicKey(otherSeed)) >>> 0;
const otherIdText = `0x${otherId.toString(16).padStart(8, "0")} (${otherId})`;
// About 100 MiB: 18 minutes of 48 kHz mono.
const long = o.seal(wav(48000, 52_428_800, 16), { seed, createdUnix: 1766052000n });
const written = {};
for (const [name, bytes] of Object.entries({
  intact: sealed, "one-sample-changed": edited, unsealed: voice, "other-key": otherKey,
  "24-bit": wav(16000, 16000, 24), "100-MiB": long,
  "by-circle": o.seal(voice, { circleKey: new Uint8Array(32).fill(0x7a), createdUnix: 1766052000n }),
  // Chunks of 1.0005 s, which the tool shows as 1.001 s (to the millisecond, half up).
  "odd-chunks": o.seal(wav(2000, 4002), { seed, createdUnix: 1766052000n, chunkFrames: 2001 }),
}).concat([["circle.key", new TextEncoder().encode(o.keyFileText(o.KeyKind.CIRCLE_KEY, new Uint8Array(32).fill(0x7a)))],
  ["speaker.pub", new TextEncoder().encode(o.keyFileText(o.KeyKind.SPEAKER_PUBLIC_KEY, o.publicKey(seed)))]])) {
  written[name] = path.join(files, name.includes(".") ? name : `${name}.wav`);
  writeFileSync(written[name], bytes);
}

// A recording of 3 GiB (past what one buffer can hold: 2 GiB), sealed by the native tool from a
// sparse file of silence with one tone at its start: 4.7 hours of 48 kHz stereo. Kept between
// runs, as writing it takes a while.
const threeGiB = path.join(files, "3-GiB.wav");
{
  const audio = 3 * 2 ** 30;
  const sealedSize = (() => { try { return statSync(threeGiB).size; } catch { return 0; } })();
  if (sealedSize <= audio) {
    const raw = path.join(files, "3-GiB-unsealed.wav");
    const head = wav(48000, 0, 16);
    const d = new DataView(head.buffer);
    d.setUint16(22, 2, true); d.setUint32(28, 48000 * 4, true); d.setUint16(32, 4, true);
    d.setUint32(4, 36 + audio, true);
    d.setUint32(40, audio, true);
    writeFileSync(raw, Buffer.concat([head, wav(48000, 48000).subarray(44)]));
    truncateSync(raw, 44 + audio);
    const seedFile = path.join(files, "speaker.seed");
    writeFileSync(seedFile, seed, { mode: 0o600 });
    execFileSync(path.join(process.env.ORSENA_ROOT, "build", "default", "cli", "orsena"),
      ["seal", raw, "-o", threeGiB, "--seed", seedFile], { stdio: "ignore" });
    rmSync(raw);
  }
  written["3-GiB"] = threeGiB;
}

// A detached seal and excerpts, made by the native tool: the recording sealed apart, a copy of
// it edited at frame 20000 (1.25 s); chunks 2-3 (0.5 s to 1 s) of the intact sealed file, and
// the same excerpt with its frame 1000 changed (0.5 s to 0.75 s of the original).
{
  const tool = path.join(process.env.ORSENA_ROOT, "build", "default", "cli", "orsena");
  const seedFile = path.join(files, "speaker.seed");
  writeFileSync(seedFile, seed, { mode: 0o600 });
  written["voice.orsn"] = path.join(files, "voice.orsn");
  rmSync(written["voice.orsn"], { force: true });
  execFileSync(tool, ["seal", written.unsealed, "--detached", "-o", written["voice.orsn"], "--seed", seedFile,
    "--created", "1766052000", "--chunk-frames", "4000"], { stdio: "ignore" });
  written["copy-edited"] = path.join(files, "copy-edited.wav");
  const copy = voice.slice();
  copy[Buffer.from(copy).indexOf("data") + 8 + 2 * 20000] ^= 1;
  writeFileSync(written["copy-edited"], copy);
  written.excerpt = path.join(files, "excerpt.wav");
  execFileSync(tool, ["cut", written.intact, "--from", "0.5", "--to", "1", "-o", written.excerpt, "--force"], { stdio: "ignore" });
  const clip = readFileSync(written.excerpt);
  clip[clip.indexOf("data") + 8 + 2 * 1000] ^= 1;
  written["excerpt-edited"] = path.join(files, "excerpt-edited.wav");
  writeFileSync(written["excerpt-edited"], clip);
}

let browser;
let page;
const requests = [];
before(async () => {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
  page = await browser.newPage({ viewport: { width: 360, height: 740 } });
  await page.goto(pathToFileURL(process.env.ORSENA_PAGE).href);
  await page.waitForSelector("body[data-state=ready]");
  // From here on, every request the page makes is counted; the worker made from its own text
  // (a blob: URL) is none, nor is loading the page again.
  const self = page.url();
  page.on("request", (r) => {
    if (!r.url().startsWith("blob:") && !(r.isNavigationRequest() && r.url() === self)) requests.push(r.url());
  });
});
after(async () => {
  await browser?.close();
});

async function check(name, { key = pinned, always = false, seal = null } = {}) {
  await page.fill("#pinned", key);
  await page.setChecked("#always", always);
  await page.setInputFiles("#sealfile", seal === null ? [] : written[seal]);
  await page.setInputFiles("#file", written[name]);
  await page.evaluate(() => { document.body.dataset.state = "checking"; });
  await page.click("#check");
  await page.waitForFunction(() => !["checking"].includes(document.body.dataset.state), null, { timeout: 120_000 });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
  return {
    state: await page.evaluate(() => document.body.dataset.state),
    subject: await page.textContent("#subject"),
    verdict: await page.textContent("#verdict"),
    reason: await page.textContent("#reason"),
    ranges: await page.$$eval("#rangelist li", (li) => li.map((x) => x.textContent)),
    wide: await page.evaluate(() => document.documentElement.scrollWidth),
  };
}

// The background colour of the verdict of the last check.
const look = () => page.evaluate(() => getComputedStyle(document.getElementById("verdict")).backgroundColor);

test("an intact file: VERIFIED, named, with the seal's details behind a click and the key id in hex", async () => {
  const r = await check("intact");
  assert.equal(r.state, "VERIFIED");
  assert.match(r.subject, /^About intact\.wav \([\d.]+ KiB\):$/);
  assert.equal(r.reason, "Reason: signed by the pinned speaker, unchanged since.");
  const id = o.publicKeyId(o.publicKey(seed)) >>> 0;
  const details = await page.textContent("#details");
  assert.ok(details.includes(`(key id 0x${id.toString(16).padStart(8, "0")} (${id}), pinned)`), details);
  assert.match(details, /created 2025-12-18 10:00:00 UTC, counter 0[\s\S]*Reason codenone[\s\S]*16000 Hz, 1 channel, 16-bit, 32000 frames/);
  // The details, the reason's code among them, are shown only when asked for.
  assert.equal(await page.isVisible("#details"), false);
  await page.click("#more summary");
  assert.equal(await page.isVisible("#details"), true);
  assert.deepEqual(r.ranges, []);
  assert.ok(r.wide <= 360, `the page is ${r.wide} px wide at 360`);
  // Eight chunks: the seven boundaries are drawn (the first at 1/8 of the width), and the
  // legend names them.
  const blue = await page.evaluate(() => {
    const c = document.getElementById("wave");
    return Array.from(c.getContext("2d").getImageData(Math.round(c.width / 8), 2, 1, 1).data);
  });
  assert.ok(blue[2] > 150 && blue[0] < 100, `boundary at 1/8: ${blue}`);
  assert.equal(await page.textContent("#boundary-text"), "chunk boundary");
  assert.equal(await page.isVisible("#boundary-key"), true);
  // In Chromium, the module with the SIMD kernel.
  assert.equal(await page.evaluate(() => document.body.dataset.module), "simd");
});

test("one changed sample: ALERT, the range listed and the chunk marked in the picture", async () => {
  const r = await check("one-sample-changed", { always: true });
  assert.equal(r.state, "ALERT");
  // In words alone: the reason's code is in the details.
  assert.equal(r.reason, "Reason: some of the audio changed after sealing.");
  assert.deepEqual(r.ranges, ["from 1.250 s to 1.500 s"]);
  // Chunk 5 of 8 covers the canvas from 5/8 to 6/8 of its width: red there, not at 1/8.
  const red = await page.evaluate(() => {
    const c = document.getElementById("wave");
    const g = c.getContext("2d");
    const at = (x) => Array.from(g.getImageData(Math.round(x * c.width), 2, 1, 1).data);
    return [at(5.5 / 8), at(1.5 / 8)];
  });
  assert.ok(red[0][0] > 150 && red[0][3] > 0, `marked: ${red[0]}`);
  assert.ok(!(red[1][0] > 150 && red[1][1] < 100), `unmarked: ${red[1]}`);
});

test("a copy whose seal was kept apart: checked against its .orsn, saying so, and an edit found", async () => {
  const r = await check("unsealed", { seal: "voice.orsn" });
  assert.equal(r.state, "VERIFIED");
  assert.equal(await page.textContent("#checked"), "Checked against the seal in voice.orsn, not any the recording carries.");
  assert.equal(await page.isVisible("#excerpt"), false);
  const edited = await check("copy-edited", { seal: "voice.orsn" });
  assert.equal(edited.state, "ALERT");
  assert.deepEqual(edited.ranges, ["from 1.250 s to 1.500 s"]);
  // Without the seal, the same copy is unsealed, and nothing speaks of a seal kept apart.
  const alone = await check("copy-edited");
  assert.equal(alone.state, "UNSEALED");
  assert.equal(await page.isVisible("#checked"), false);
});

test("an excerpt: its place on the original's time line, and where it changed there", async () => {
  const r = await check("excerpt");
  assert.equal(r.state, "VERIFIED");
  assert.equal(await page.textContent("#excerpt-place"), "It is 0:00.500 to 0:01.000 of a recording of 0:02.000 (chunks 2-3 of 8).");
  // The bar is the original: the excerpt from a quarter of it to a half.
  const bar = () => page.evaluate(() => {
    const whole = document.getElementById("timeline").getBoundingClientRect();
    const part = (e) => { const b = e.getBoundingClientRect(); return [(b.left - whole.left) / whole.width, b.width / whole.width].map((x) => Math.round(x * 1000) / 1000); };
    return { stretch: part(document.getElementById("timeline-stretch")), changed: Array.from(document.querySelectorAll("#timeline .changed"), part) };
  });
  assert.deepEqual(await bar(), { stretch: [0.25, 0.25], changed: [] });
  const edited = await check("excerpt-edited");
  assert.equal(edited.state, "ALERT");
  assert.deepEqual(edited.ranges, ["from 0.000 s to 0.250 s"]);
  assert.equal(await page.textContent("#excerpt-place"),
    "It is 0:00.500 to 0:01.000 of a recording of 0:02.000 (chunks 2-3 of 8). Changed in the original's time: 0:00.500 to 0:00.750.");
  assert.deepEqual(await bar(), { stretch: [0.25, 0.25], changed: [[0.25, 0.125]] });
  // A whole recording shows no excerpt.
  await check("intact");
  assert.equal(await page.isVisible("#excerpt"), false);
});

test("the lengths of the chunks and the recording, as the tool shows them for the same file", async () => {
  const r = await check("odd-chunks");
  assert.equal(r.state, "VERIFIED");
  const details = await page.textContent("#details");
  const tool = execFileSync(path.join(process.env.ORSENA_ROOT, "build", "default", "cli", "orsena"),
    ["verify", written["odd-chunks"], "--pin", pinned], { encoding: "utf8" });
  const chunks = tool.match(/chunks: +\d+ chunks of 2001 frames \(([\d.]+ s)\)/);
  const length = tool.match(/format: +.* 4002 frames \(([\d.]+ s)\)/);
  assert.ok(chunks && length, tool);
  assert.deepEqual([chunks[1], length[1]], ["1.001 s", "2.001 s"]);
  assert.ok(details.includes(`2 of 2001 frames (${chunks[1]})`), details);
  assert.ok(details.includes(`4002 frames (${length[1]})`), details);
});

test("an unsealed file: UNSEALED, in words", async () => {
  const r = await check("unsealed");
  assert.equal(r.state, "UNSEALED");
  assert.equal(r.verdict, "Unsealed: nothing to check");
  assert.equal(r.reason, "Reason: the file carries no seal.");
});

test("a genuine seal by a key not pinned: told apart from no seal, with the signer's key id", async () => {
  const unsealed = (await check("unsealed"), await look());
  const r = await check("other-key", { key: "" });
  assert.equal(r.state, "UNKNOWN_KEY");
  assert.equal(r.verdict, "Sealed, but not by a key you trust");
  assert.equal(r.reason, `Reason: signed by a key you have not pinned (key id ${otherIdText}).`);
  assert.notEqual(await look(), unsealed);
  // Pinned to another key, the same file is signed by a key other than that one.
  const pinnedOther = await check("other-key");
  assert.equal(pinnedOther.state, "UNKNOWN_KEY");
  assert.equal(pinnedOther.reason, `Reason: signed by a key other than the one you pinned (key id ${otherIdText}).`);
});

test("a file under another key, from a sender who always seals: ALERT, a key other than the one pinned", async () => {
  const r = await check("other-key", { always: true });
  assert.equal(r.state, "ALERT");
  assert.match(r.reason, /signed by a key other than the one you pinned/);
});

test("a 24-bit file: refused, the reason in words, in a look of its own rather than an alert's", async () => {
  const alert = (await check("one-sample-changed", { always: true }), await look());
  const r = await check("24-bit");
  assert.equal(r.state, "REFUSED");
  assert.equal(r.verdict, "This file cannot be checked");
  assert.match(r.subject, /^About 24-bit\.wav/);
  assert.match(r.reason, /only 16-bit integer PCM WAV is supported/);
  assert.notEqual(await look(), alert);
  assert.equal(await page.isVisible("#more"), false);
});

test("a 100 MiB recording: progress in percent of the audio hashed, by several workers, then VERIFIED; its boundaries too dense to draw", async () => {
  const seen = page.waitForSelector("#working:not([hidden])", { timeout: 60_000 });
  const percent = page.waitForFunction(() => /: \d+ %$/.test(document.getElementById("stage").textContent), null, { timeout: 60_000, polling: 10 });
  let most = 0;
  const counting = setInterval(() => { most = Math.max(most, page.workers().length); }, 5);
  const r = await check("100-MiB");
  clearInterval(counting);
  await seen;
  await percent;
  // The page's worker, and its own that hash the audio, one a core.
  assert.ok(most >= 3, `${most} workers at most`);
  assert.equal(r.state, "VERIFIED");
  assert.equal(await page.textContent("#boundary-text"), "chunk boundaries not drawn: 1093 chunks are too dense to draw");
  assert.equal(await page.isVisible("#boundary-key"), false);
});

// Every text the verdict and its subject show from now on, in order.
async function watchVerdicts() {
  await page.evaluate(() => {
    window.shown = [];
    const note = () => {
      if (!document.getElementById("result").hidden) {
        window.shown.push(`${document.getElementById("subject").textContent} ${document.getElementById("verdict").textContent}`);
      }
    };
    window.watch?.disconnect();
    window.watch = new MutationObserver(note);
    window.watch.observe(document.getElementById("result"), { attributes: true, childList: true, subtree: true, characterData: true });
  });
}

test("another file chosen clears the verdict at once, and the next verdict names it", async () => {
  await check("intact");
  await page.setInputFiles("#file", written["one-sample-changed"]);
  assert.equal(await page.isVisible("#result"), false);
  assert.equal(await page.evaluate(() => document.body.dataset.state), "ready");
  assert.match(await page.textContent("#chosen"), /^Chosen: one-sample-changed\.wav/);
  await page.click("#check");
  await page.waitForSelector("body[data-state=ALERT]");
  assert.match(await page.textContent("#subject"), /^About one-sample-changed\.wav/);
});

test("a dropped file clears the verdict and the chooser, and the next verdict names it", async () => {
  await check("intact");
  const dropped = Buffer.from(edited).toString("base64");
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "dropped.wav", { type: "audio/wav" }));
    document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  }, dropped);
  assert.equal(await page.isVisible("#result"), false);
  assert.equal(await page.evaluate(() => document.getElementById("file").files.length), 0);
  assert.match(await page.textContent("#chosen"), /^Chosen: dropped\.wav/);
  await page.setChecked("#always", true);
  await page.click("#check");
  await page.waitForSelector("body[data-state=ALERT]");
  assert.match(await page.textContent("#subject"), /^About dropped\.wav/);
  // Choosing a file again takes over from the dropped one.
  await page.setInputFiles("#file", written.intact);
  await page.click("#check");
  await page.waitForSelector("body[data-state=VERIFIED]");
  assert.match(await page.textContent("#subject"), /^About intact\.wav/);
});

test("a check started before the last one finished never shows the last one's result", async () => {
  // A second file chosen and checked, and the same file checked again without the key.
  const cases = [
    { second: () => page.setInputFiles("#file", written["one-sample-changed"]), state: "ALERT", shows: /^About one-sample-changed\.wav .*Alert/ },
    { second: () => page.fill("#pinned", ""), state: "UNKNOWN_KEY", shows: /^About 100-MiB\.wav .*not by a key you trust/ },
  ];
  for (const c of cases) {
    await page.fill("#pinned", pinned);
    await page.setChecked("#always", true);
    await page.setInputFiles("#file", written["100-MiB"]);
    await watchVerdicts();
    await page.click("#check");
    await page.waitForSelector("#working:not([hidden])");
    await c.second();
    await page.setChecked("#always", c.state === "ALERT");
    await page.click("#check");
    await page.waitForSelector(`body[data-state=${c.state}]`, { timeout: 60_000 });
    // Long enough for the first check to have ended, had it not been stopped.
    await page.waitForTimeout(1500);
    const shown = await page.evaluate(() => window.shown);
    assert.ok(shown.length > 0 && shown.every((t) => c.shows.test(t)), JSON.stringify(shown));
    assert.equal(await page.evaluate(() => document.body.dataset.state), c.state);
  }
  await page.setChecked("#always", false);
});

test("a 3 GiB recording, read in slices of the File: VERIFIED", async () => {
  const r = await check("3-GiB");
  assert.equal(r.state, "VERIFIED");
  assert.match(r.subject, /^About 3-GiB\.wav \(3\.0 GiB\):$/);
});

// The workers still running, once those stopped are gone or five seconds have passed: one that
// playwright still lists but that answers nothing within a second is not running.
async function running() {
  for (let i = 0; i < 250 && page.workers().length > 0; i++) await page.waitForTimeout(20);
  const answers = await Promise.all(page.workers().map((w) => Promise.race([
    w.evaluate(() => true).catch(() => false), new Promise((resolve) => setTimeout(() => resolve(false), 1000))])));
  return answers.filter(Boolean).length;
}

test("Cancel, or another file chosen, stops a check and its workers: nothing is shown of it", async () => {
  for (const [how, stop] of [["cancel", () => page.click("#cancel")], ["another file", () => page.setInputFiles("#file", written.intact)]]) {
    await page.setInputFiles("#file", written["3-GiB"]);
    await watchVerdicts();
    await page.click("#check");
    await page.waitForSelector("#working:not([hidden])");
    // Some of the audio hashed: the workers that hash it are at work.
    await page.waitForFunction(() => /: [1-9]\d* %$/.test(document.getElementById("stage").textContent), null, { polling: 10 });
    assert.ok(page.workers().length >= 3, `${page.workers().length} workers`);
    await stop();
    assert.equal(await page.isVisible("#working"), false);
    assert.equal(/cancelled/.test(await page.textContent("#problem")), how === "cancel");
    // The page's worker and every one of its own stopped.
    assert.equal(await running(), 0, how);
    await page.waitForTimeout(1500);
    assert.deepEqual(await page.evaluate(() => window.shown), []);
  }
  assert.match(await page.textContent("#chosen"), /^Chosen: intact\.wav/);
});

test("the key files the tool writes, read by the library: a typed circle key file, a .pub; another kind refused, naming both", async () => {
  await page.fill("#pinned", "");
  await page.setChecked("#always", false);
  await page.setInputFiles("#file", written["by-circle"]);
  await page.setInputFiles("#circlefile", written["circle.key"]);
  await page.click("#check");
  await page.waitForSelector("body[data-state=VERIFIED]");
  await page.setInputFiles("#circlefile", []);
  await page.setInputFiles("#file", written.intact);
  await page.setInputFiles("#pinnedfile", written["speaker.pub"]);
  await page.click("#check");
  await page.waitForSelector("body[data-state=VERIFIED]");
  // The speaker's .pub where the circle's key goes: the kind expected said, nothing quoted.
  await page.setInputFiles("#pinnedfile", []);
  await page.setInputFiles("#circlefile", written["speaker.pub"]);
  await page.click("#check");
  await page.waitForSelector("body[data-state=problem]");
  const text = await page.textContent("#problem");
  assert.match(text, /^The circle's key file "speaker\.pub": .*holds a speaker public key, where a circle key is needed\.$/);
  assert.ok(!text.includes(pinned.slice(0, 8)), text);
  await page.setInputFiles("#circlefile", []);
});

test("a key in the wrong form is refused before anything is checked, saying what the field takes", async () => {
  await page.setInputFiles("#file", written.intact);
  await page.fill("#pinned", "abc");
  await page.click("#check");
  await page.waitForSelector("body[data-state=problem]");
  assert.match(await page.textContent("#problem"), /^The speaker's public key: a key file holds exactly 32 bytes, 64 hex digits .*; this one holds 3 bytes\.$/);
  await page.fill("#pinned", "");
  // A circle key file pasted whole into the one-line field: refused, nothing of it quoted.
  await page.fill("#circle", `orsena circle key, key id 0x3d054a7e (1023756926)\n${"7a".repeat(32)}`);
  await page.click("#check");
  await page.waitForSelector("body[data-state=problem]");
  const text = await page.textContent("#problem");
  assert.match(text, /^The circle's key: /);
  assert.ok(!text.includes("7a7a"), text);
  await page.fill("#circle", "");
});

test("the keyboard alone reaches every control in order and starts a check", async () => {
  await page.reload();
  await page.waitForSelector("body[data-state=ready]");
  const order = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ["file", "sealfile", "pinned", "pinnedfile", "circle", "circlefile", "always", "check"]);
  await page.setInputFiles("#file", written.intact);
  await page.focus("#pinned");
  await page.keyboard.type(pinned);
  await page.keyboard.press("Enter");
  await page.waitForSelector("body[data-state=VERIFIED]");
  assert.equal(await page.evaluate(() => document.activeElement.id), "verdict");
});

test("an engine without WebAssembly SIMD checks with the portable module, to the same verdicts", async () => {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  // V8 offers WebAssembly SIMD only on CPUs with SSE4.1: without it, the module with the SIMD
  // kernel does not even compile.
  const old = await chromium.launch({ executablePath, args: ["--no-sandbox", "--js-flags=--no-enable-sse4-1"] });
  try {
    const p = await old.newPage();
    await p.goto(pathToFileURL(process.env.ORSENA_PAGE).href);
    await p.waitForSelector("body[data-state=ready]");
    for (const [name, key, always, state] of [["intact", pinned, false, "VERIFIED"],
      ["one-sample-changed", pinned, true, "ALERT"], ["other-key", "", false, "UNKNOWN_KEY"]]) {
      await p.fill("#pinned", key);
      await p.setChecked("#always", always);
      await p.setInputFiles("#file", written[name]);
      await p.click("#check");
      await p.waitForSelector(`body[data-state=${state}]`);
      assert.equal(await p.evaluate(() => document.body.dataset.module), "portable");
    }
  } finally {
    await old.close();
  }
});

test("no request after the page loaded, and the page may not connect anywhere", async () => {
  assert.deepEqual(requests, []);
  const blocked = await page.evaluate(() => fetch("https://example.invalid/").then(() => "sent", (e) => e.name));
  assert.equal(blocked, "TypeError");
});

// The verification page in Debian's Chromium, driven by playwright-core: each state the page
// can be in, at 360 px wide, with a screenshot of each kept in build/web/screenshots for a
// person to look at, no request made after the page loaded, and the keyboard alone enough.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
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
const otherKey = o.seal(voice, { seed: new Uint8Array(32).fill(9), createdUnix: 1766052000n });
// About 100 MiB: 18 minutes of 48 kHz mono.
const long = o.seal(wav(48000, 52_428_800, 16), { seed, createdUnix: 1766052000n });
const written = {};
for (const [name, bytes] of Object.entries({
  intact: sealed, "one-sample-changed": edited, unsealed: voice, "other-key": otherKey,
  "24-bit": wav(16000, 16000, 24), "100-MiB": long,
})) {
  written[name] = path.join(files, `${name}.wav`);
  writeFileSync(written[name], bytes);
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

async function check(name, { key = pinned, always = false } = {}) {
  await page.fill("#pinned", key);
  await page.setChecked("#always", always);
  await page.setInputFiles("#file", written[name]);
  await page.evaluate(() => { document.body.dataset.state = "checking"; });
  await page.click("#check");
  await page.waitForFunction(() => !["checking"].includes(document.body.dataset.state), null, { timeout: 120_000 });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
  return {
    state: await page.evaluate(() => document.body.dataset.state),
    verdict: await page.textContent("#verdict"),
    reason: await page.textContent("#reason"),
    ranges: await page.$$eval("#rangelist li", (li) => li.map((x) => x.textContent)),
    wide: await page.evaluate(() => document.documentElement.scrollWidth),
  };
}

test("an intact file: VERIFIED, with the seal's details", async () => {
  const r = await check("intact");
  assert.equal(r.state, "VERIFIED");
  assert.match(r.reason, /signed by the pinned speaker, unchanged since/);
  assert.match(await page.textContent("#details"), /created 2025-12-18 10:00:00 UTC, counter 0[\s\S]*16000 Hz, 1 channel, 16-bit, 32000 frames/);
  assert.deepEqual(r.ranges, []);
  assert.ok(r.wide <= 360, `the page is ${r.wide} px wide at 360`);
});

test("one changed sample: ALERT, the range listed and the chunk marked in the picture", async () => {
  const r = await check("one-sample-changed", { always: true });
  assert.equal(r.state, "ALERT");
  assert.match(r.reason, /some of the audio changed after sealing \(modified\)/);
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

test("an unsealed file: UNSEALED, in words", async () => {
  const r = await check("unsealed");
  assert.equal(r.state, "UNSEALED");
  assert.match(r.reason, /the file carries no seal/);
});

test("a file under another key, from a sender who always seals: ALERT, a key other than the one pinned", async () => {
  const r = await check("other-key", { always: true });
  assert.equal(r.state, "ALERT");
  assert.match(r.reason, /signed by a key other than the one you pinned/);
});

test("a 24-bit file: refused, the reason in words", async () => {
  const r = await check("24-bit");
  assert.equal(r.state, "REFUSED");
  assert.equal(r.verdict, "This file cannot be checked");
  assert.match(r.reason, /only 16-bit integer PCM WAV is supported/);
});

test("a 100 MiB recording: progress while it is checked, then VERIFIED", async () => {
  const seen = page.waitForSelector("#working:not([hidden])", { timeout: 60_000 });
  const r = await check("100-MiB");
  await seen;
  assert.equal(r.state, "VERIFIED");
});

test("a key in the wrong form is refused before anything is checked", async () => {
  await page.fill("#pinned", "abc");
  await page.click("#check");
  assert.match(await page.textContent("#problem"), /must be 64 hexadecimal digits/);
  await page.fill("#pinned", "");
});

test("the keyboard alone reaches every control in order and starts a check", async () => {
  await page.reload();
  await page.waitForSelector("body[data-state=ready]");
  const order = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ["file", "pinned", "circle", "circlefile", "always", "check"]);
  await page.setInputFiles("#file", written.intact);
  await page.focus("#pinned");
  await page.keyboard.type(pinned);
  await page.keyboard.press("Enter");
  await page.waitForSelector("body[data-state=VERIFIED]");
  assert.equal(await page.evaluate(() => document.activeElement.id), "verdict");
});

test("no request after the page loaded, and the page may not connect anywhere", async () => {
  assert.deepEqual(requests, []);
  const blocked = await page.evaluate(() => fetch("https://example.invalid/").then(() => "sent", (e) => e.name));
  assert.equal(blocked, "TypeError");
});

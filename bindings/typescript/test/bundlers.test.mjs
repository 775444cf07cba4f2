// The packed package in a small app, bundled as its users bundle it, with no setting for the
// package: esbuild for the browser and for Node, Vite and webpack. Each bundle is run: the Node
// one from a folder with no node_modules above it, the browser ones in Debian's Chromium, served
// from this machine's loopback. The app seals and verifies a recording and shows what it found;
// every file a bundler emitted must be one the app loads (no declarations, sources or stray
// copies of the module), and no request may fail.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { userDir } from "./package.mjs";

const modules = process.env.ORSENA_NODE_MODULES;
const require = createRequire(path.join(modules, "noop.js"));
const esbuild = require("esbuild");
const webpack = require("webpack");
const vite = await import(pathToFileURL(path.join(modules, "vite", "dist", "node", "index.js")).href);
const { chromium } = await import(pathToFileURL(path.join(modules, "playwright-core", "index.mjs")).href);

// The app lives beside the installed package, so that "orsena" resolves to it.
const app = path.join(userDir, "app");
const out = path.join(userDir, "bundles");
rmSync(app, { recursive: true, force: true });
rmSync(out, { recursive: true, force: true });
mkdirSync(app, { recursive: true });
writeFileSync(path.join(app, "app.js"), `import * as orsena from "orsena";

// One second of 8 kHz mono, sealed, verified, then verified again with one sample changed.
export async function run() {
  await orsena.init();
  const frames = 8000;
  const wav = new Uint8Array(44 + 2 * frames);
  const d = new DataView(wav.buffer);
  const text = (s, at) => wav.set(new TextEncoder().encode(s), at);
  text("RIFF", 0); d.setUint32(4, 36 + 2 * frames, true); text("WAVEfmt ", 8);
  d.setUint32(16, 16, true); d.setUint16(20, 1, true); d.setUint16(22, 1, true);
  d.setUint32(24, 8000, true); d.setUint32(28, 16000, true); d.setUint16(32, 2, true); d.setUint16(34, 16, true);
  text("data", 36); d.setUint32(40, 2 * frames, true);
  for (let i = 0; i < frames; i++) d.setInt16(44 + 2 * i, Math.round(9000 * Math.sin(i / 7)), true);
  const seed = new Uint8Array(32).fill(7);
  const sealed = orsena.seal(wav, { seed, createdUnix: 1766052000n, chunkFrames: 1000 });
  const keys = { pinnedPublicKeys: [orsena.publicKey(seed)] };
  const intact = orsena.verify(sealed, keys);
  sealed[44 + 2 * 4500] ^= 1;
  const edited = orsena.verify(sealed, keys);
  return [orsena.SealCheck[intact.check], intact.reason, orsena.SealCheck[edited.check], edited.reason,
    JSON.stringify(Array.from(edited.modifiedChunks)), orsena.simdSupported() ? "simd" : "portable"].join(" ");
}
`);
writeFileSync(path.join(app, "node.js"), `import { run } from "./app.js";\nconsole.log(await run());\n`);
writeFileSync(path.join(app, "browser.js"),
  `import { run } from "./app.js";\nrun().then((t) => { document.title = t; }, (e) => { document.title = "failed: " + e; });\n`);
const html = (script, type = "module") =>
  `<!doctype html><html><head><meta charset="utf-8"><title>loading</title><script type="${type}" src="${script}"></script></head><body></body></html>\n`;
writeFileSync(path.join(app, "index.html"), html("./browser.js"));

const expected = "VALID none INVALID modified [4] simd";

// Every file under `dir`, relative to it.
function files(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true }).filter((e) => e.isFile())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name))).sort();
}

function onlyScriptsAndPage(dir) {
  const stray = files(dir).filter((f) => !/\.(m?js|html)$/.test(f));
  assert.deepEqual(stray, [], `files the app does not load: ${stray.join(", ")}`);
}

let browser;
before(async () => {
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  browser = await chromium.launch({ executablePath, args: ["--no-sandbox"] });
});
after(async () => {
  await browser?.close();
});

// Serves one bundle's folder at the root of a site on the loopback, as it would be deployed.
async function serve(root) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".wasm": "application/wasm" };
  const server = createServer((req, res) => {
    const file = path.join(root, decodeURIComponent(new URL(req.url, "http://x").pathname));
    try {
      const body = readFileSync(file);
      res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// Opens the bundle's page and returns the title the app set, and the requests that failed.
async function runInChromium(name) {
  const server = await serve(path.join(out, name));
  const page = await browser.newPage();
  try {
    const failed = [];
    page.on("response", (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
    page.on("requestfailed", (r) => failed.push(`failed ${r.url()}`));
    page.on("pageerror", (e) => failed.push(`error ${e.message}`));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => document.title !== "loading", null, { timeout: 30_000 });
    return { title: await page.title(), failed };
  } finally {
    await page.close();
    server.close();
  }
}

test("esbuild for the browser: the bundle runs in Chromium as it is", async () => {
  const dir = path.join(out, "esbuild-browser");
  await esbuild.build({ entryPoints: [path.join(app, "browser.js")], bundle: true, format: "esm", platform: "browser",
    outfile: path.join(dir, "browser.js"), logLevel: "silent" });
  writeFileSync(path.join(dir, "index.html"), html("./browser.js"));
  onlyScriptsAndPage(dir);
  assert.deepEqual(await runInChromium("esbuild-browser"), { title: expected, failed: [] });
});

test("esbuild for Node: the bundle runs alone, with no node_modules in reach", async () => {
  const outfile = path.join(out, "esbuild-node", "app.mjs");
  const result = await esbuild.build({ entryPoints: [path.join(app, "node.js")], bundle: true, format: "esm",
    platform: "node", outfile, logLevel: "silent" });
  assert.deepEqual(result.warnings, []);
  const alone = mkdtempSync(path.join(os.tmpdir(), "orsena-bundle-"));
  try {
    cpSync(outfile, path.join(alone, "app.mjs"));
    const printed = execFileSync(process.execPath, [path.join(alone, "app.mjs")], { cwd: alone, encoding: "utf8" });
    assert.equal(printed.trim(), expected);
    // V8 without SSE4.1 has no WebAssembly SIMD: the portable variant, with the same results.
    const withoutSimd = execFileSync(process.execPath, ["--no-enable-sse4-1", path.join(alone, "app.mjs")], { cwd: alone, encoding: "utf8" });
    assert.equal(withoutSimd.trim(), expected.replace(/simd$/, "portable"));
  } finally {
    rmSync(alone, { recursive: true, force: true });
  }
});

test("Vite: a production build with no configuration, no warnings and no stray assets, runs in Chromium", async () => {
  const dir = path.join(out, "vite");
  const warnings = [];
  const logger = vite.createLogger("warn");
  logger.warn = (msg) => warnings.push(msg);
  logger.warnOnce = (msg) => warnings.push(msg);
  await vite.build({ root: app, configFile: false, logLevel: "warn", customLogger: logger,
    build: { outDir: dir, emptyOutDir: true } });
  assert.deepEqual(warnings, []);
  onlyScriptsAndPage(dir);
  assert.deepEqual(await runInChromium("vite"), { title: expected, failed: [] });
});

test("webpack: a production build with no loader or setting for the package, no warnings, runs in Chromium", async () => {
  const dir = path.join(out, "webpack");
  const stats = await new Promise((resolve, reject) => webpack({
    mode: "production", context: app, entry: "./browser.js", target: "web",
    output: { path: dir, filename: "main.js", clean: true },
  }, (err, s) => (err ? reject(err) : resolve(s))));
  const info = stats.toJson({ all: false, errors: true, warnings: true });
  assert.deepEqual(info.errors.map((e) => e.message), []);
  assert.deepEqual(info.warnings.map((e) => e.message), []);
  writeFileSync(path.join(dir, "index.html"), html("./main.js", "text/javascript"));
  onlyScriptsAndPage(dir);
  assert.deepEqual(await runInChromium("webpack"), { title: expected, failed: [] });
});

test("the tarball holds the README, the licence, the scripts, their declarations and both modules, and names its home", () => {
  const tarball = readdirSync(path.dirname(userDir)).find((f) => /^orsena-.*\.tgz$/.test(f));
  const listed = execFileSync("tar", ["-tzf", path.join(path.dirname(userDir), tarball)], { encoding: "utf8" })
    .trim().split("\n").map((f) => f.replace(/^package\//, "")).sort();
  for (const f of ["README.md", "LICENSE", "package.json", "dist/index.js", "dist/index.d.ts",
    "dist/orsena_ffi.wasm", "dist/orsena_ffi_simd.wasm", "dist/module_simd.js", "dist/module_portable.js"]) {
    assert.ok(listed.includes(f), `${f} is not in the tarball: ${listed.join(", ")}`);
  }
  assert.deepEqual(listed.filter((f) => !/^(README\.md|LICENSE|package\.json|dist\/[\w.]+\.(js|d\.ts|wasm))$/.test(f)), []);
  const meta = JSON.parse(readFileSync(path.join(userDir, "node_modules", "orsena", "package.json"), "utf8"));
  assert.match(meta.repository.url, /^git\+https:\/\//);
  assert.match(meta.homepage, /^https:\/\//);
  assert.match(readFileSync(path.join(userDir, "node_modules", "orsena", "LICENSE"), "utf8"), /Apache License/);
});

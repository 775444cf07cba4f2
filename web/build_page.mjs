// node web/build_page.mjs PACKAGE_DIST OUT.html [--portable-only]
//
// --portable-only carries the module without SIMD alone, as an engine without SIMD runs the page:
// for the benchmark's comparison, never shipped.
// The verification page as one file: page/page.html with its script, and the worker's script
// (the package's modules in one scope, then page/worker.js) with the module inlined, so that the
// page works opened from disk and needs nothing from any server.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { scope, workerScript } from "../bindings/typescript/classic.mjs";

const [dist, out, option] = process.argv.slice(2);
if (option !== undefined && option !== "--portable-only") throw new Error(`unknown option ${option}`);
const here = path.dirname(new URL(import.meta.url).pathname);
const read = (file) => readFileSync(file, "utf8");

// The package's modules in one scope each (classic.mjs): the page's worker is a classic script
// (a worker from a blob cannot import its neighbours).
const runtime = scope(dist, "runtime.js", "rt", []);
const fromRuntime = [/^export \{ IncompatibleLibrary, InternalError \} from "\.\/runtime\.js";$/m, ""];
const binding = scope(dist, "orsena.js", "generated", [[/^import \* as rt from "\.\/runtime\.js";$/m, ""], fromRuntime]);
const ext = scope(dist, "orsena_ext.js", "ext", [[/^import \* as rt from "\.\/runtime\.js";$/m, ""], fromRuntime]);
const digestWorker = scope(dist, "digest_worker.js", "digestWorker", [
  [/^import \* as ext from "\.\/orsena_ext\.js";$/m, ""],
  [/^import \* as rt from "\.\/runtime\.js";$/m, ""],
]);
const workerSource = `const workerScriptText = { default: ${JSON.stringify(workerScript(dist))} };\n`;
const safe = scope(dist, "safe.js", "safe", [
  [/^import \{[^}]*\} from "\.\/orsena\.js";$/m, "const { Contact, OrsenaError, Report, SealCheck, SealMode, Trust, Verdict, circleKeyId, publicKey, publicKeyId, sealWav, verifyWav } = generated;"],
  [/^import \* as ext from "\.\/orsena_ext\.js";$/m, ""],
  [/^import \* as rt from "\.\/runtime\.js";$/m, ""],
  // The names safe.js takes from digest_worker.js, whichever they are (tsc has dropped the types).
  [/^import \{([^}]*)\} from "\.\/digest_worker\.js";$/m, (_, names) => `const {${names}} = digestWorker;`],
  [/^import workerSource from "\.\/worker_source\.js";$/m, "const workerSource = workerScriptText.default;"],
  [/^export \{[^}]*\};$/m, ""],
]);
// Both variants of the module: the worker decodes the one the engine runs.
const wasm = readFileSync(path.join(dist, "orsena_ffi.wasm")).toString("base64");
const wasmSimd = option === "--portable-only" ? null : readFileSync(path.join(dist, "orsena_ffi_simd.wasm")).toString("base64");
const worker = `${runtime}${binding}${ext}${digestWorker}${workerSource}${safe}` +
  `const orsena = { ...generated, ...safe, KeyKind: ext.KeyKind, InternalError: rt.InternalError, simdSupported: rt.simdSupported, loadedModule: rt.loadedModule,\n` +
  `  init: async (source) => { await generated.init(source); await ext.init(rt.loadedModule()); } };\n` +
  `const MODULE_BASE64 = "${wasm}";\nconst MODULE_SIMD_BASE64 = ${JSON.stringify(wasmSimd)};\n${read(path.join(here, "page", "worker.js"))}`;

let page = read(path.join(here, "page", "page.html"));
page = page.replace("/*PAGE_SCRIPT*/", () => read(path.join(here, "page", "page.js")));
// Kept as text in an inert script element, so that it is never run in the page itself.
page = page.replace("/*WORKER_SCRIPT*/", () => worker.replace(/<\/script/gi, "<\\/script"));
writeFileSync(out, page);
console.log(`page: ${out} (${page.length} bytes)`);

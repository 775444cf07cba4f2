// node web/build_page.mjs PACKAGE_DIST OUT.html [--portable-only]
//
// --portable-only carries the module without SIMD alone, as an engine without SIMD runs the page:
// for the benchmark's comparison, never shipped.
// The verification page as one file: page/page.html with its script, and the worker's script
// (the package's modules in one scope, then page/worker.js) with the module inlined, so that the
// page works opened from disk and needs nothing from any server.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [dist, out, option] = process.argv.slice(2);
if (option !== undefined && option !== "--portable-only") throw new Error(`unknown option ${option}`);
const here = path.dirname(new URL(import.meta.url).pathname);
const read = (file) => readFileSync(file, "utf8");

// An ES module of the package as a function body returning its exports: the page's worker is a
// classic script (a worker from a blob cannot import its neighbours).
function scope(file, name, imports) {
  let text = read(path.join(dist, file));
  const exported = [...text.matchAll(/^export (?:async )?(?:class|function|const|let|var|enum) ([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  text = text.replace(/^export (?=(async )?(class|function|const|let|var))/gm, "");
  for (const [pattern, replacement] of imports) text = text.replace(pattern, replacement);
  text = text.replace(/import\.meta\.url/g, "self.location.href");
  if (/^\s*(import|export) /m.test(text)) throw new Error(`${file}: an import or export is left`);
  return `const ${name} = (() => {\n${text}\nreturn { ${exported.join(", ")} };\n})();\n`;
}

const runtime = scope("runtime.js", "rt", []);
const binding = scope("orsena.js", "generated", [
  [/^import \* as rt from "\.\/runtime\.js";$/m, ""],
  [/^export \{ IncompatibleLibrary, InternalError \} from "\.\/runtime\.js";$/m, ""],
]);
const safe = scope("safe.js", "safe", [
  [/^import \{[^}]*\} from "\.\/orsena\.js";$/m, "const { OrsenaError, Report, SealCheck, SealMode, Trust, circleKeyId, publicKey, publicKeyId, sealWav, verifyWav } = generated;"],
  [/^export \{[^}]*\};$/m, ""],
]);
// Both variants of the module: the worker decodes the one the engine runs.
const wasm = readFileSync(path.join(dist, "orsena_ffi.wasm")).toString("base64");
const wasmSimd = option === "--portable-only" ? null : readFileSync(path.join(dist, "orsena_ffi_simd.wasm")).toString("base64");
const worker = `${runtime}${binding}${safe}` +
  `const orsena = { ...generated, ...safe, InternalError: rt.InternalError, simdSupported: rt.simdSupported };\n` +
  `const MODULE_BASE64 = "${wasm}";\nconst MODULE_SIMD_BASE64 = ${JSON.stringify(wasmSimd)};\n${read(path.join(here, "page", "worker.js"))}`;

let page = read(path.join(here, "page", "page.html"));
page = page.replace("/*PAGE_SCRIPT*/", () => read(path.join(here, "page", "page.js")));
// Kept as text in an inert script element, so that it is never run in the page itself.
page = page.replace("/*WORKER_SCRIPT*/", () => worker.replace(/<\/script/gi, "<\\/script"));
writeFileSync(out, page);
console.log(`page: ${out} (${page.length} bytes)`);

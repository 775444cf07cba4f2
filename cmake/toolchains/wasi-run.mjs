// node wasi-run.mjs PROGRAM.wasm [ARGS...]: runs a WASI command under Node, with the machine's
// file system visible at the same paths (the tests read their data by absolute path), and exits
// with its exit code. The wasm32-wasi toolchain's emulator, for tests and test discovery.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

process.removeAllListeners("warning"); // the experimental-WASI notice
const [program, ...args] = process.argv.slice(2);
// Node 20 crashes in its teardown after some of these programs (when one returns through
// returnOnExit, or when Node ends by itself): proc_exit ends Node at once instead, and so does
// the end of a program that returns without calling it.
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: process.env, preopens: { "/": "/" }, returnOnExit: false });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exit(wasi.start(instance) ?? 0);

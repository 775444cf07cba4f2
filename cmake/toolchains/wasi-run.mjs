// node wasi-run.mjs PROGRAM.wasm [ARGS...]: runs a WASI command under Node, with the machine's
// file system visible at the same paths (the tests read their data by absolute path), and exits
// with its exit code. The wasm32-wasi toolchain's emulator, for tests and test discovery.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

process.removeAllListeners("warning"); // the experimental-WASI notice
const [program, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: process.env, preopens: { "/": "/" }, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);

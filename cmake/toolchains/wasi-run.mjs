// node --no-turbo-fast-api-calls wasi-run.mjs PROGRAM.wasm [ARGS...]: runs a WASI command under
// Node, with the machine's file system visible at the same paths (the tests read their data by
// absolute path), and exits with its exit code. The wasm32-wasi toolchain's emulator, for tests
// and test discovery.
//
// The flag is needed: once TurboFan has compiled a module's calls into Node 20's WASI functions
// as V8 fast API calls, such a call can start a garbage collection (through the memory that the
// WASI layer's allocations report to V8), which a fast call must never do. The heap is left
// corrupt and Node crashes later, in JavaScript or in its teardown, with a segmentation fault
// rather than a trap of the module: after most runs of a binary whose tests take a few MiB of
// the module's memory, never with the flag.
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

process.removeAllListeners("warning"); // the experimental-WASI notice
const [program, ...args] = process.argv.slice(2);
// The program's proc_exit ends Node at once, with its code.
const wasi = new WASI({ version: "preview1", args: [program, ...args], env: process.env, preopens: { "/": "/" }, returnOnExit: false });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exit(wasi.start(instance) ?? 0);

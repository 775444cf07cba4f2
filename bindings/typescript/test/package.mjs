// The packed package as a user installs it (scripts/web.sh installs it in ORSENA_USER_DIR).
import path from "node:path";
import { pathToFileURL } from "node:url";

const dir = process.env.ORSENA_USER_DIR;
if (!dir) throw new Error("ORSENA_USER_DIR names the folder where scripts/web.sh installed the package");
export const userDir = dir;
export const orsena = await import(pathToFileURL(path.join(dir, "node_modules", "orsena", "dist", "index.js")).href);
export const runtime = await import(pathToFileURL(path.join(dir, "node_modules", "orsena", "dist", "runtime.js")).href);
export const moduleBytes = new Uint8Array(
  await (await import("node:fs/promises")).readFile(path.join(dir, "node_modules", "orsena", "dist", "orsena_ffi.wasm")));
await orsena.init();

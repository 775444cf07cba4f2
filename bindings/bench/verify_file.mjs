// The Node side of bench/verify_peak_rss.py: one recording verified by the package's verifyFile
// (given the file's path, or with "blob" a Blob of the file on disk) under a circle key read from
// the tool's key file, with the number of workers given, printing the verdict; the script
// measures the process's peak resident size.
//   node verify_file.mjs PACKAGE_DIST WAV KEY_FILE WORKERS [blob]
import { openAsBlob, readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [dist, wav, keyFile, workers, how] = process.argv.slice(2);
const o = await import(pathToFileURL(path.join(dist, "index.js")).href);
await o.init();
const key = o.readKeyFile(new Uint8Array(readFileSync(keyFile)), o.KeyKind.CIRCLE_KEY).key;
const v = await o.verifyFile(how === "blob" ? await openAsBlob(wav) : wav, { circleKeys: [key] }, { workers: Number(workers) });
console.log(o.Verdict[v.verdict]);

// The Node side of bench/verify_peak_rss.py: one recording verified by the package's verifyFile
// (given the file's path, or with "blob" a Blob of the file on disk) under a circle key read from
// the tool's key file, with the number of workers given, printing the verdict; the script
// measures the process's peak resident size. With ORSENA_BENCH_MAPS=1 in the environment, it
// also writes to the standard error how much of the process's memory each step (importing the
// package, init(), verifying) made resident, mapping by mapping (from /proc/self/smaps), to see
// where Node's memory goes. With "load" in place of "blob", it only imports the package, runs
// init() and reads the key (one call), and prints "loaded": Node's floor with the module compiled
// and instantiated, beside which the verification's own memory shows.
//   node verify_file.mjs PACKAGE_DIST WAV KEY_FILE WORKERS [blob|load]
import { openAsBlob, readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [dist, wav, keyFile, workers, how] = process.argv.slice(2);
const maps = process.env.ORSENA_BENCH_MAPS === "1";

// Each mapping's resident size in MiB, by its start address, with its permissions and name.
function resident() {
  const out = new Map();
  let at = null;
  for (const line of readFileSync("/proc/self/smaps", "utf8").split("\n")) {
    const m = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (m) {
      at = { size: (parseInt(m[2], 16) - parseInt(m[1], 16)) / 1048576, what: `${m[3]} ${m[4] || "(anonymous)"}`, rss: 0 };
      out.set(m[1], at);
    } else if (at !== null && line.startsWith("Rss:")) {
      at.rss = Number(line.split(/\s+/)[1]) / 1024;
    }
  }
  return out;
}

function grown(before, after, step) {
  const rows = [];
  let total = 0;
  for (const [start, m] of after) {
    const d = m.rss - (before.get(start)?.rss ?? 0);
    total += d;
    if (Math.abs(d) >= 0.2) rows.push([d, start, m]);
  }
  for (const [start, m] of before) {
    if (after.has(start)) continue;
    total -= m.rss;
    if (m.rss >= 0.2) rows.push([-m.rss, start, m]);
  }
  console.error(`${step}: ${total.toFixed(1)} MiB`);
  for (const [d, start, m] of rows.sort((a, b) => b[0] - a[0])) {
    console.error(`  ${d.toFixed(1).padStart(5)} MiB, now ${m.rss.toFixed(1)} of ${m.size.toFixed(1)} MiB at ${start} ${m.what}`);
  }
}

const start = maps ? resident() : null;
const o = await import(pathToFileURL(path.join(dist, "index.js")).href);
const imported = maps ? resident() : null;
await o.init();
const loaded = maps ? resident() : null;
const key = o.readKeyFile(new Uint8Array(readFileSync(keyFile)), o.KeyKind.CIRCLE_KEY).key;
if (how === "load") {
  console.log("loaded");
  process.exit(0);
}
const v = await o.verifyFile(how === "blob" ? await openAsBlob(wav) : wav, { circleKeys: [key] }, { workers: Number(workers) });
if (maps) {
  grown(start, imported, "importing the package");
  grown(imported, loaded, "init()");
  grown(loaded, resident(), "verifyFile");
}
console.log(o.Verdict[v.verdict]);

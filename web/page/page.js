"use strict";
// The page: reads the form, hands the file and keys to a worker, shows its progress and the
// result. A fresh worker after one failed; keys are read when a check starts and kept nowhere.
(() => {
  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));
  let worker = null;
  let dropped = null;

  const VERDICT_WORDS = {
    VERIFIED: "Verified: from the key you trust, unchanged",
    UNSEALED: "Unsealed: nothing to check",
    WARNING: "Warning: this sender always seals, but this recording is not sealed",
    ALERT: "Alert: do not trust this recording",
  };

  function hexKey(text, what) {
    const t = text.trim().toLowerCase();
    if (t === "") return null;
    if (!/^[0-9a-f]{64}$/.test(t)) throw new Error(`${what} must be 64 hexadecimal digits (32 bytes); got ${t.length} characters`);
    return Uint8Array.from(t.match(/../g), (h) => parseInt(h, 16));
  }

  // A key file holds the 32 bytes themselves, or their 64 hex digits.
  async function keyFile(file) {
    const raw = new Uint8Array(await file.arrayBuffer());
    if (raw.length === 32) return raw;
    try {
      return hexKey(new TextDecoder().decode(raw), "The circle's key file");
    } finally {
      raw.fill(0);
    }
  }

  function show(id, on) { $(id).hidden = !on; }

  function problem(text) {
    $("problem").textContent = text;
  }

  function seconds(s) {
    const m = Math.floor(s / 60);
    const rest = (s - 60 * m).toFixed(3);
    return m > 0 ? `${m}:${rest.padStart(6, "0")}` : `${rest} s`;
  }

  function utc(unix) {
    const n = Number(unix);
    if (!Number.isSafeInteger(n) || n > 253402300799) return `${unix} (not a date)`;
    return new Date(n * 1000).toISOString().replace("T", " ").replace(/\.000Z$/, " UTC");
  }

  function details(r) {
    const rows = [];
    if (r.mode === "circle") rows.push(["Seal", `circle mode: from the circle that holds key id ${r.keyId}, not from any one person`]);
    if (r.mode === "public") rows.push(["Seal", `public mode: signed by key ${r.embeddedPublicKey ?? "?"} (key id ${r.keyId}${r.authenticated ? ", pinned" : ""})`]);
    if (r.createdUnix !== null) rows.push(["Declared", `created ${utc(r.createdUnix)}, counter ${r.counter}`]);
    if (r.nChunks !== null) rows.push(["Chunks", `${r.nChunks} of ${r.chunkFrames} frames` + (r.sampleRate > 0 ? ` (${seconds(r.chunkFrames / r.sampleRate)})` : "")]);
    rows.push(["Format", `${r.sampleRate} Hz, ${r.channels} channel${r.channels === 1 ? "" : "s"}, 16-bit, ${r.nFrames} frames` +
      (r.sampleRate > 0 ? ` (${seconds(Number(r.nFrames) / r.sampleRate)})` : "")]);
    const dl = $("details");
    dl.replaceChildren();
    for (const [k, v] of rows) {
      const dt = document.createElement("dt");
      dt.textContent = k;
      const dd = document.createElement("dd");
      dd.textContent = v;
      dl.append(dt, dd);
    }
  }

  function draw(r, picture) {
    const canvas = $("wave");
    const g = canvas.getContext("2d");
    const w = canvas.width;
    const h = canvas.height;
    g.clearRect(0, 0, w, h);
    const frames = Number(r.nFrames);
    if (r.chunkFrames && frames > 0) {
      g.fillStyle = "#cf222e80";
      for (const c of r.modifiedChunks) {
        const x0 = (c * r.chunkFrames / frames) * w;
        const x1 = Math.min(w, ((c + 1) * r.chunkFrames / frames) * w);
        g.fillRect(x0, 0, Math.max(2, x1 - x0), h);
      }
    }
    g.fillStyle = getComputedStyle(document.body).color;
    const n = picture.low.length;
    for (let i = 0; i < n; i++) {
      const top = h / 2 - (picture.high[i] / 32768) * (h / 2);
      const bottom = h / 2 - (picture.low[i] / 32768) * (h / 2);
      g.fillRect((i / n) * w, top, Math.max(1, w / n), Math.max(1, bottom - top));
    }
    // The chunk map over the waveform: a line at each boundary, while there is room to tell
    // them apart.
    if (r.chunkFrames && frames > 0 && r.nChunks <= w / 3) {
      g.fillStyle = "#0969da";
      for (let c = 1; c < r.nChunks; c++) g.fillRect(Math.round((c * r.chunkFrames / frames) * w) - 1, 0, 2, h);
    }
  }

  function result(message) {
    show("working", false);
    show("result", true);
    const v = $("verdict");
    if (message.type === "refused") {
      v.className = "REFUSED";
      v.textContent = "This file cannot be checked";
      $("reason").textContent = `Reason: ${message.reason}.`;
      $("details").replaceChildren();
      show("picture", false);
      show("ranges", false);
    } else {
      const r = message.report;
      v.className = message.verdict;
      v.textContent = VERDICT_WORDS[message.verdict];
      $("reason").textContent = `Reason: ${r.reasonText} (${r.reason}).`;
      details(r);
      show("picture", message.picture !== null);
      if (message.picture) draw(r, message.picture);
      const list = $("rangelist");
      list.replaceChildren(...message.report.ranges.map((x) => {
        const li = document.createElement("li");
        li.textContent = `from ${seconds(x.start)} to ${seconds(x.end)}`;
        return li;
      }));
      show("ranges", message.report.ranges.length > 0);
    }
    document.body.dataset.state = v.className;
    document.body.dataset.elapsedMs = String(message.elapsedMs ?? "");
    v.focus();
  }

  async function check(event) {
    event.preventDefault();
    problem("");
    const file = dropped ?? $("file").files[0];
    if (!file) return problem("Choose a recording first.");
    let pinned;
    let circleKey;
    try {
      pinned = hexKey($("pinned").value, "The public key");
      circleKey = hexKey($("circle").value, "The circle's key");
      if (!circleKey && $("circlefile").files[0]) circleKey = await keyFile($("circlefile").files[0]);
    } catch (e) {
      return problem(e.message);
    }
    show("result", false);
    show("working", true);
    $("stage").textContent = "Reading the recording…";
    $("progress").value = 0;
    const bytes = await file.arrayBuffer();
    // Progress appears only for a check that takes a while.
    if (worker === null) worker = new Worker(workerUrl);
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === "progress") {
        $("stage").textContent = m.stage === "check" ? "Checking the seal and every chunk…" : "Drawing the waveform…";
        if (m.stage === "check") $("progress").removeAttribute("value");
        else $("progress").value = m.done;
      } else if (m.type === "failed") {
        worker.terminate();
        worker = null;
        show("working", false);
        problem(`The check failed inside the library: ${m.message}. Try again.`);
      } else {
        result(m);
      }
    };
    worker.postMessage({ file: bytes, pinned, circleKey, alwaysSeals: $("always").checked }, [bytes]);
  }

  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    dropped = e.dataTransfer.files[0] ?? null;
    if (dropped) drop.querySelector("label").textContent = `Recording: ${dropped.name}`;
  });
  $("file").addEventListener("change", () => { dropped = null; });
  $("form").addEventListener("submit", check);
  document.body.dataset.state = "ready";
})();

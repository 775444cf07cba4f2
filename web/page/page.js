"use strict";
// The page: reads the form, hands the File and the keys as given to a worker (which reads them,
// and the File in slices, with the library), shows its progress and the result. A fresh worker after one failed or was stopped; keys are read when a check starts and
// kept nowhere. Each check has a number: choosing another file, or starting another check,
// stops the one running, and a message of any check but the latest is dropped, so that a
// verdict is only ever shown beside the file it is about.
(() => {
  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));
  let worker = null;
  let dropped = null;
  let latest = 0; // the number of the check whose messages are shown
  let busy = false; // whether the worker is in the middle of a check

  const VERDICT_WORDS = {
    VERIFIED: "Verified: from the key you trust, unchanged",
    UNSEALED: "Unsealed: nothing to check",
    UNKNOWN_KEY: "Sealed, but not by a key you trust",
    WARNING: "Warning: this sender always seals, but this recording is not sealed",
    ALERT: "Alert: do not trust this recording",
  };

  // A key as given: the text typed or pasted, else the key file chosen, else none. The worker
  // reads it with the library, as the kind its field takes.
  function given(text, chooser) {
    const t = $(text).value.trim();
    if (t !== "") return t;
    return $(chooser).files[0] ?? null;
  }

  // As many workers as the machine has cores hash the audio, each its own range of it; the
  // address may ask for another number (?workers=N), as the benchmark does.
  function workers() {
    const asked = Number(new URLSearchParams(location.search).get("workers"));
    return Number.isInteger(asked) && asked > 0 ? asked : Math.max(1, navigator.hardwareConcurrency || 1);
  }

  function sizeText(bytes) {
    if (bytes < 1024) return `${bytes} bytes`;
    const units = ["KiB", "MiB", "GiB"];
    let v = bytes;
    let u = -1;
    while (v >= 1024 && u < units.length - 1) { v /= 1024; u++; }
    return `${v.toFixed(1)} ${units[u]}`;
  }

  function fileText(file) {
    return `${file.name} (${sizeText(file.size)})`;
  }

  // Stops the check running, if any, and hides whatever was shown of the last one.
  function reset(state = "ready") {
    latest++;
    // A worker at work is stopped; an idle one is kept, with its module compiled and optimised.
    if (worker !== null && busy) {
      worker.terminate();
      worker = null;
    }
    busy = false;
    show("working", false);
    show("result", false);
    problem("");
    document.body.dataset.state = state;
  }

  // Another recording was chosen or dropped: nothing shown is about it yet.
  function chose(file) {
    reset();
    $("chosen").textContent = file ? `Chosen: ${fileText(file)}` : "";
  }

  function show(id, on) { $(id).hidden = !on; }

  function problem(text) {
    $("problem").textContent = text;
    if (text !== "") document.body.dataset.state = "problem";
  }

  function seconds(s) {
    const m = Math.floor(s / 60);
    const rest = (s - 60 * m).toFixed(3);
    return m > 0 ? `${m}:${rest.padStart(6, "0")}` : `${rest} s`;
  }

  function details(r) {
    const rows = [];
    if (r.mode === "circle") rows.push(["Seal", `circle mode: from the circle that holds key id ${r.keyIdText}, not from any one person`]);
    if (r.mode === "public") rows.push(["Seal", `public mode: signed by key ${r.embeddedPublicKey ?? "?"} (key id ${r.keyIdText}${r.authenticated ? ", pinned" : ""})`]);
    if (r.createdText !== null) rows.push(["Declared", `created ${r.createdText}, counter ${r.counter}`]);
    if (r.nChunks !== null) rows.push(["Chunks", `${r.nChunks} of ${r.chunkFrames} frames` + (r.chunkText !== null ? ` (${r.chunkText})` : "")]);
    rows.push(["Reason code", r.reason]);
    rows.push(["Format", `${r.sampleRate} Hz, ${r.channels} channel${r.channels === 1 ? "" : "s"}, 16-bit, ${r.nFrames} frames` +
      (r.lengthText !== null ? ` (${r.lengthText})` : "")]);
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
    // them apart; past that the legend says so.
    const drawn = Boolean(r.chunkFrames && frames > 0 && r.nChunks <= w / 3);
    if (drawn) {
      g.fillStyle = "#0969da";
      for (let c = 1; c < r.nChunks; c++) g.fillRect(Math.round((c * r.chunkFrames / frames) * w) - 1, 0, 2, h);
    }
    $("boundary-key").hidden = !drawn;
    $("boundary-text").textContent = drawn ? "chunk boundary"
      : r.nChunks ? `chunk boundaries not drawn: ${r.nChunks} chunks are too dense to draw` : "";
  }

  // Where an excerpt lies in the recording it was cut from, on a bar that is the whole of it,
  // with what changed in it; the times and chunks are the library's.
  function excerpt(x) {
    show("excerpt", x !== null);
    if (x === null) return;
    const bar = $("timeline");
    bar.querySelectorAll(".changed").forEach((e) => e.remove());
    if (x.firstChunk === null) {
      $("excerpt-place").textContent = "Its proof does not say where in the original recording it lies.";
      bar.hidden = true;
      bar.setAttribute("aria-label", "");
      return;
    }
    const chunks = x.nChunks === 1 ? `chunk ${x.firstChunk}` : `chunks ${x.firstChunk}-${x.firstChunk + x.nChunks - 1}`;
    const where = x.startSeconds === null ? `It is ${chunks} of the ${x.ofChunks} of the original recording.`
      : `It is ${x.startText} to ${x.endText} of a recording of ${x.ofText} (${chunks} of ${x.ofChunks}).`;
    const changed = x.ranges.map((r) => r.start === null ? `chunks ${r.firstChunk}-${r.lastChunk}` : `${r.startText} to ${r.endText}`);
    $("excerpt-place").textContent = where + (changed.length > 0 ? ` Changed in the original's time: ${changed.join(", ")}.` : "");
    bar.hidden = false;
    const share = (frame) => `${(100 * Number(frame)) / Math.max(1, Number(x.ofFrames))}%`;
    const stretch = $("timeline-stretch");
    stretch.style.left = share(x.startFrame);
    stretch.style.width = share(BigInt(x.endFrame) - BigInt(x.startFrame));
    for (const r of x.ranges) {
      const mark = document.createElement("span");
      mark.className = "changed";
      mark.style.left = share(r.startFrame);
      mark.style.width = share(BigInt(r.endFrame) - BigInt(r.startFrame));
      bar.append(mark);
    }
    bar.setAttribute("aria-label", `The original recording; this excerpt: ${where}`);
  }

  function result(message, file) {
    show("working", false);
    show("result", true);
    $("subject").textContent = `About ${fileText(file)}:`;
    const v = $("verdict");
    if (message.type === "refused") {
      v.className = "REFUSED";
      v.textContent = "This file cannot be checked";
      $("reason").textContent = `Reason: ${message.reason}.`;
      $("details").replaceChildren();
      show("more", false);
      show("picture", false);
      show("ranges", false);
      show("checked", false);
      show("excerpt", false);
    } else {
      const r = message.report;
      // A seal that is well formed but under a key the listener gave none of: told apart from no
      // seal at all, under the same verdict, unless the policy made it an alert.
      const look = message.verdict === "UNSEALED" && r.check === "UNKNOWN_KEY" ? "UNKNOWN_KEY" : message.verdict;
      v.className = look;
      v.textContent = VERDICT_WORDS[look];
      const signer = r.check === "UNKNOWN_KEY" && r.keyId !== null ? ` (key id ${r.keyIdText})` : "";
      $("reason").textContent = `Reason: ${r.reasonText}${signer}.`;
      details(r);
      // As the tool says it of verify --seal: the recording's own seal, if any, played no part.
      $("checked").textContent = message.seal ? `Checked against the seal in ${message.seal}, not any the recording carries.` : "";
      show("checked", Boolean(message.seal));
      excerpt(message.excerpt ?? null);
      show("more", true);
      show("picture", message.picture !== null);
      if (message.picture) draw(r, message.picture);
      const list = $("rangelist");
      list.replaceChildren(...message.report.ranges.map((x) => {
        const li = document.createElement("li");
        li.textContent = x.start === null ? "a stretch whose time the file does not declare"
          : `from ${seconds(x.start)} to ${seconds(x.end)}`;
        return li;
      }));
      show("ranges", message.report.ranges.length > 0);
    }
    document.body.dataset.state = v.className;
    document.body.dataset.elapsedMs = String(message.elapsedMs ?? "");
    document.body.dataset.module = message.module ?? "";
    v.focus();
  }

  async function check(event) {
    event.preventDefault();
    reset("checking");
    const id = latest;
    const file = dropped ?? $("file").files[0];
    if (!file) return problem("Choose a recording first.");
    show("result", false);
    show("working", true);
    $("stage").textContent = "Reading the keys…";
    $("progress").value = 0;
    if (worker === null) worker = new Worker(workerUrl);
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.id !== id || id !== latest) return;
      if (m.type !== "progress") busy = false;
      if (m.type === "progress") {
        // The share of the audio hashed so far.
        $("stage").textContent = m.stage === "picture" ? "Drawing the waveform…"
          : `Checking the seal and every chunk: ${Math.floor(100 * m.done)} %`;
        $("progress").value = m.done;
      } else if (m.type === "keyproblem") {
        show("working", false);
        problem(m.message);
      } else if (m.type === "failed") {
        worker.terminate();
        worker = null;
        show("working", false);
        problem(`The check failed inside the library: ${m.message}. Try again.`);
      } else {
        result(m, file);
      }
    };
    busy = true;
    worker.postMessage({ id, file, seal: $("sealfile").files[0] ?? null, pinned: given("pinned", "pinnedfile"),
      circle: given("circle", "circlefile"), alwaysSeals: $("always").checked, workers: workers() });
  }

  const drop = $("drop");
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    const file = e.dataTransfer.files[0] ?? null;
    if (!file) return;
    // The chooser would still name the file chosen before: it is emptied, and the page names
    // the dropped one.
    dropped = file;
    $("file").value = "";
    chose(file);
  });
  $("file").addEventListener("change", () => {
    dropped = null;
    chose($("file").files[0] ?? null);
  });
  // Another seal chosen: what is shown was checked against the one before.
  $("sealfile").addEventListener("change", () => reset());
  $("cancel").addEventListener("click", () => {
    reset();
    problem("The check was cancelled.");
  });
  $("form").addEventListener("submit", check);
  document.body.dataset.state = "ready";
})();

// What every generated TypeScript binding shares: the WebAssembly module (found, compiled,
// instantiated over a small WASI shim, checked; one instance for every binding of it), the C structures of the boundary as the wasm32
// C ABI lays them out, moving values in and out of library buffers, the wire form, and the call
// itself. The generated module describes the interface; nothing about an operation is here.

// ---- failures that are not the interface's own errors ----

/** The library failed inside a call for a reason that is not an error of the interface: an
 * argument it could not decode, an internal failure, or an instance that ended. */
export class InternalError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "InternalError";
  }
}

/** The module found at load time is not the one this binding was generated for. */
export class IncompatibleLibrary extends Error {
  constructor(message: string) {
    super(message);
    this.name = "IncompatibleLibrary";
  }
}

/** Base of the generated error types: shows only the fields that are not secret in its message,
 * and keeps secrets out of its JSON form. */
export class InterfaceErrorBase extends Error {
  static readonly secrets: readonly string[] = [];

  constructor(fields: Record<string, unknown>, secrets: readonly string[]) {
    const shown = Object.keys(fields).filter((f) => !secrets.includes(f));
    super(shown.length === 1 ? String(fields[shown[0]!]) : shown.map((f) => `${f}=${show(fields[f])}`).join(", "));
    Object.assign(this, fields);
    Object.defineProperty(this, "toJSON", {
      value: () => Object.fromEntries(shown.map((f) => [f, fields[f]])),
      enumerable: false,
    });
  }
}

// ---- records ----

const INSPECT = Symbol.for("nodejs.util.inspect.custom");

function show(v: unknown): string {
  if (v === null || v === undefined) return "null";
  if (typeof v === "bigint") return `${v}n`;
  if (typeof v === "string") return JSON.stringify(v);
  if (v instanceof Uint8Array) return `Uint8Array(${v.length})`;
  if (Array.isArray(v)) return `[${v.map(show).join(", ")}]`;
  return String(v);
}

/** Base of the generated records: immutable once built, compared by value with `equals`, and
 * with every secret field that holds a value masked in `toString`, JSON and Node's inspection. */
export abstract class RecordBase {
  protected abstract fields(): readonly [string, unknown, boolean][];

  protected seal(): void {
    Object.freeze(this);
  }

  toString(): string {
    const parts = this.fields().map(([n, v, secret]) => `${n}=${secret && v != null ? "<secret>" : show(v)}`);
    return `${this.constructor.name}(${parts.join(", ")})`;
  }

  toJSON(): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    for (const [n, v, secret] of this.fields()) {
      out[n] = secret && v != null ? "<secret>" : typeof v === "bigint" ? v.toString() : v instanceof Uint8Array ? hex(v) : v;
    }
    return out;
  }

  [INSPECT](): string {
    return this.toString();
  }

  equals(other: unknown): boolean {
    if (!(other instanceof RecordBase) || other.constructor !== this.constructor) return false;
    const a = this.fields();
    const b = other.fields();
    return a.every(([, v], i) => same(v, b[i]![1]));
  }
}

function same(a: unknown, b: unknown): boolean {
  if (a instanceof Uint8Array && b instanceof Uint8Array) {
    return a.length === b.length && a.every((x, i) => x === b[i]);
  }
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
  if (a instanceof RecordBase) return a.equals(b);
  return a === b;
}

export function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// ---- checking host values; every message names the argument or field ----

export type IntegerKind = "u8" | "i8" | "u16" | "i16" | "u32" | "i32" | "u64" | "i64";
const WIDTH: Record<IntegerKind, number> = { u8: 1, i8: 1, u16: 2, i16: 2, u32: 4, i32: 4, u64: 8, i64: 8 };
const MAX_COUNT = 2 ** 31 - 1; // counts in the wire form are signed 32-bit

function limits(kind: IntegerKind): [bigint, bigint] {
  const bits = BigInt(WIDTH[kind] * 8);
  return kind.startsWith("u") ? [0n, (1n << bits) - 1n] : [-(1n << (bits - 1n)), (1n << (bits - 1n)) - 1n];
}

/** A 64-bit integer must be a bigint, a narrower one a number with an integer value; either in
 * the wire type's range. */
export function integer(value: unknown, kind: IntegerKind, path: string): number | bigint {
  const [low, high] = limits(kind);
  if (WIDTH[kind] === 8) {
    if (typeof value !== "bigint") throw new TypeError(`${path}: expected a bigint, got ${typeof value}`);
    if (value < low || value > high) throw new RangeError(`${path}: ${value} is out of range (${low} to ${high})`);
    return value;
  }
  if (typeof value !== "number" || !Number.isInteger(value)) {
    throw new TypeError(`${path}: expected an integer number, got ${typeof value === "number" ? value : typeof value}`);
  }
  if (value < Number(low) || value > Number(high)) {
    throw new RangeError(`${path}: ${value} is out of range (${low} to ${high})`);
  }
  return value;
}

export function boolean(value: unknown, path: string): boolean {
  if (typeof value !== "boolean") throw new TypeError(`${path}: expected a boolean, got ${typeof value}`);
  return value;
}

export function bytes(value: unknown, path: string): Uint8Array {
  let view: Uint8Array;
  if (value instanceof Uint8Array) view = value;
  else if (value instanceof ArrayBuffer) view = new Uint8Array(value);
  else if (ArrayBuffer.isView(value)) view = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  else throw new TypeError(`${path}: expected a Uint8Array, ArrayBuffer or view, got ${typeof value}`);
  if (view.length > MAX_COUNT) throw new RangeError(tooLarge(path, view.length));
  return view;
}

/** Why `n` bytes cannot go in one buffer: the library's counts are signed 32-bit. */
export function tooLarge(path: string, n: number): string {
  return `${path}: ${n} bytes, more than one buffer can pass to the library (${MAX_COUNT} bytes, 2 GiB less one)`;
}

export const MAX_BUFFER = MAX_COUNT;

export function instance<T>(value: unknown, cls: abstract new (...a: never[]) => T, path: string): T {
  if (!(value instanceof cls)) throw new TypeError(`${path}: expected ${cls.name}, got ${describe(value)}`);
  return value;
}

export function variant(value: unknown, names: readonly string[], type: string, path: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1 || value > names.length) {
    throw new TypeError(`${path}: expected a ${type}, got ${describe(value)}`);
  }
  return value;
}

function describe(v: unknown): string {
  return v === null ? "null" : typeof v === "object" ? (v.constructor?.name ?? "object") : typeof v;
}

// ---- the wire form ----

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder("utf-8", { fatal: true });

/** Encodes small values (everything but a whole byte-string argument). */
export class Writer {
  private buf = new Uint8Array(64);
  // One view of the buffer, made again only when it grows: one for each value written was most
  // of what encoding left for the collector.
  private view = new DataView(this.buf.buffer);
  length = 0;

  /** Room for `n` more bytes; the view to write them through, at `length`. */
  private room(n: number): DataView {
    if (this.length + n > this.buf.length) {
      // Doubling, but past a large byte string with an eighth to spare: a recording's pieces
      // (its head, its seal's chunk of half a megabyte) are encoded again for each step, and
      // doubling right after the seal's chunk copied a megabyte more each time.
      const need = this.length + n;
      const grown = new Uint8Array(Math.max(this.buf.length * 2, need + Math.floor(need / 8)));
      grown.set(this.buf.subarray(0, this.length));
      this.buf.fill(0);
      this.buf = grown;
      this.view = new DataView(grown.buffer);
    }
    return this.view;
  }

  int(kind: IntegerKind, value: unknown, path: string): void {
    const v = integer(value, kind, path);
    const d = this.room(WIDTH[kind]);
    const at = this.length;
    if (WIDTH[kind] === 8) d.setBigUint64(at, BigInt.asUintN(64, v as bigint));
    else if (WIDTH[kind] === 4) d.setUint32(at, (v as number) >>> 0);
    else if (WIDTH[kind] === 2) d.setUint16(at, (v as number) & 0xffff);
    else d.setUint8(at, (v as number) & 0xff);
    this.length += WIDTH[kind];
  }

  boolean(value: unknown, path: string): void {
    this.tag(boolean(value, path));
  }

  variant(value: unknown, names: readonly string[], type: string, path: string): void {
    const index = variant(value, names, type, path);
    this.room(4).setInt32(this.length, index);
    this.length += 4;
  }

  tag(present: boolean): void {
    this.room(1).setUint8(this.length, present ? 1 : 0);
    this.length += 1;
  }

  count(n: number, path: string): void {
    if (n > MAX_COUNT) throw new RangeError(`${path}: ${n} elements, more than ${MAX_COUNT} can be passed`);
    this.room(4).setInt32(this.length, n);
    this.length += 4;
  }

  byteString(value: unknown, path: string): void {
    const view = bytes(value, path);
    this.count(view.length, path);
    this.room(view.length);
    this.buf.set(view, this.length);
    this.length += view.length;
  }

  string(value: unknown, path: string): void {
    if (typeof value !== "string") throw new TypeError(`${path}: expected a string, got ${describe(value)}`);
    this.byteString(utf8.encode(value), path);
  }

  list(value: unknown, path: string): readonly unknown[] {
    if (!Array.isArray(value)) throw new TypeError(`${path}: expected an array, got ${describe(value)}`);
    this.count(value.length, path);
    return value;
  }

  bytes(): Uint8Array {
    return this.buf.subarray(0, this.length);
  }

  wipe(): void {
    this.buf.fill(0);
  }
}

/** Decodes a value the library encoded; a malformed one is an internal failure. */
export class Reader {
  private at = 0;
  private readonly view: DataView;

  constructor(private readonly data: Uint8Array) {
    this.view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  }

  private take(n: number): number {
    if (this.at + n > this.data.length) throw new InternalError(`the library's result ends early (offset ${this.at})`);
    const at = this.at;
    this.at += n;
    return at;
  }

  int(kind: IntegerKind): number | bigint {
    const at = this.take(WIDTH[kind]);
    const v = this.view;
    switch (kind) {
      case "u8": return v.getUint8(at);
      case "i8": return v.getInt8(at);
      case "u16": return v.getUint16(at);
      case "i16": return v.getInt16(at);
      case "u32": return v.getUint32(at);
      case "i32": return v.getInt32(at);
      case "u64": return v.getBigUint64(at);
      case "i64": return v.getBigInt64(at);
    }
  }

  u32(): number {
    return this.int("u32") as number;
  }

  u64(): bigint {
    return this.int("u64") as bigint;
  }

  boolean(): boolean {
    const b = this.view.getUint8(this.take(1));
    if (b > 1) throw new InternalError(`the library's result holds ${b} as a boolean`);
    return b === 1;
  }

  tag(): boolean {
    return this.boolean();
  }

  count(): number {
    const n = this.view.getInt32(this.take(4));
    if (n < 0 || this.at + n > this.data.length) throw new InternalError(`the library's result holds an impossible count ${n}`);
    return n;
  }

  byteString(): Uint8Array {
    const n = this.count();
    return this.data.slice(this.take(n), this.at);
  }

  string(): string {
    return fromUtf8.decode(this.byteString());
  }

  variant(names: readonly string[], type: string): number {
    const index = this.view.getInt32(this.take(4));
    if (index < 1 || index > names.length) throw new InternalError(`the library's result holds ${index} as a ${type}`);
    return index;
  }

  end(): void {
    if (this.at !== this.data.length) throw new InternalError(`${this.data.length - this.at} bytes left over in the library's result`);
  }
}

// ---- arguments, checked and encoded before the library is asked for a buffer ----

/** An argument as the call passes it: an integer, or bytes that become a library buffer. A
 * secret one is wiped from the host's memory once the call is over. */
export type Arg = number | bigint | { bytes: Uint8Array; secret: boolean; wholeString: boolean };

export function byteStringArg(value: unknown, path: string, secret = false): Arg {
  const view = bytes(value, path);
  // Passed as one buffer, its count (4 bytes) and then its bytes, whose length is a signed
  // 32-bit count too: refused here, before the module is asked for a buffer it cannot make.
  if (view.length > MAX_COUNT - 4) {
    throw new RangeError(`${path}: ${view.length} bytes, more than a call can take (at most ${MAX_COUNT - 4})`);
  }
  return { bytes: view, secret, wholeString: true };
}

export function encodedArg<T>(put: (w: Writer, v: T, p: string) => void, value: T, path: string, secret = false): Arg {
  const w = new Writer();
  try {
    put(w, value, path);
  } catch (e) {
    w.wipe();
    throw e;
  }
  return { bytes: w.bytes(), secret, wholeString: false };
}

export function intArg(value: unknown, kind: IntegerKind, path: string): Arg {
  return integer(value, kind, path);
}

// ---- whole byte strings written straight into the module's memory ----

/** The bytes of a whole byte-string argument, written by `fill` into its library buffer when
 * the call makes its arguments: all `size` bytes at once, at `at` of `memory`, calling nothing of
 * the module's (the view of its memory lasts only while nothing grows that memory). */
export type ByteSource = { readonly size: number; fill(memory: Uint8Array, at: number): void };

/** A library buffer held between calls: the byte-string result of one call, once copied out,
 * is filled again as the whole byte-string argument of the next (`withByteSource`), so that a
 * recording read piece by piece stages each piece in the same memory. `release` returns it. */
export class KeptBuffer {
  /** @internal The instance whose buffer is held, and the buffer; null when none is. */
  held: { exports: Exports; capacity: number; len: number; data: number; free: () => void } | null = null;

  release(): void {
    const h = this.held;
    this.held = null;
    h?.free();
  }
}

/** The call under way that takes a whole byte string from a `ByteSource`. */
type OffHeap = {
  standIn: Uint8Array;
  source: ByteSource;
  kept: KeptBuffer;
  into: Uint8Array;
  at: number;
  copied: number;
};
let offHeap: OffHeap | null = null;

/**
 * Runs `call`, a call of a generated function whose whole byte-string argument is the empty
 * array `call` is given (told apart by identity) and whose result is a byte string: the
 * argument is written from `source` into `kept`'s buffer (or a new one), and the result is
 * copied from the library's buffer into `into` at `at` and its buffer kept in `kept` for the next
 * call. Returns how many bytes the result put in `into`. A piece of a recording goes into the
 * module once this way, with nothing for the collector but a few small objects.
 */
export function withByteSource(source: ByteSource, kept: KeptBuffer, into: Uint8Array, at: number,
  call: (standIn: Uint8Array) => unknown): number {
  const outer = offHeap;
  const off: OffHeap = { standIn: new Uint8Array(0), source, kept, into, at, copied: -1 };
  offHeap = off;
  try {
    call(off.standIn);
  } finally {
    offHeap = outer;
  }
  if (off.copied < 0) throw new InternalError("the call returned no byte string");
  return off.copied;
}

const NO_BYTES = new Uint8Array(0);

/** A 64-bit count of the module's (under 2^53) as a number, little-endian. */
function getU64(d: DataView, at: number): number {
  return d.getUint32(at, true) + d.getUint32(at + 4, true) * 2 ** 32;
}

function setU64(d: DataView, at: number, v: number): void {
  d.setUint32(at, v % 2 ** 32, true);
  d.setUint32(at + 4, Math.floor(v / 2 ** 32), true);
}

// ---- the module ----

/** Where the module comes from: its bytes, a compiled module, or a URL or path to fetch or read;
 * or both variants of it (`orsena_ffi_simd.wasm` and `orsena_ffi.wasm` in the package), of
 * which the one the engine runs fastest is loaded. Without one, the package's own copies, which
 * it carries inside its JavaScript so that no bundler has a file to copy or a server to serve. */
export type ModuleSource = BufferSource | WebAssembly.Module | URL | string | ModuleVariants;
export type ModuleVariants = { simd: BufferSource | WebAssembly.Module | URL | string; portable: BufferSource | WebAssembly.Module | URL | string };

// The smallest module that uses a SIMD instruction: (func (result v128) i32.const 0 i8x16.splat).
// WebAssembly validates a module whole, so an engine without SIMD refuses the variant with the
// SIMD kernel at compile time; this asks first.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
  0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b]);

/** Whether this engine runs WebAssembly's 128-bit SIMD, and so the module variant with the SIMD
 * SHA-256 kernel. */
export function simdSupported(): boolean {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

function isVariants(source: ModuleSource): source is ModuleVariants {
  return typeof source === "object" && source !== null && !(source instanceof URL) && !(source instanceof WebAssembly.Module) &&
    !(source instanceof ArrayBuffer) && !ArrayBuffer.isView(source) && "simd" in source && "portable" in source;
}

function base64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

// The package's own copies, gzipped, each in a module of its own, so that only the one chosen is
// read, and each small enough for bundlers' size hints. Each is compiled once, however many
// bindings load it, so that they all share the one instance made from it.
const embeddedModules = new Map<boolean, Promise<WebAssembly.Module>>();

function embeddedModule(simd: boolean): Promise<WebAssembly.Module> {
  let m = embeddedModules.get(simd);
  if (m === undefined) {
    m = embedded(simd).then((bytes) => WebAssembly.compile(bytes));
    // A failure is not kept: the next load tries again.
    m.catch(() => embeddedModules.delete(simd));
    embeddedModules.set(simd, m);
  }
  return m;
}

const nodeZlib = "node:zlib"; // kept out of bundlers' sight: only Node has it

async function embedded(simd: boolean): Promise<Uint8Array<ArrayBuffer>> {
  const m = simd ? await import("./module_simd.js") : await import("./module_portable.js");
  // Node unpacks it with its own zlib: the web streams that DecompressionStream needs cost a
  // Node process 10 MiB of memory that it keeps.
  if ((globalThis as { process?: { versions?: { node?: string } } }).process?.versions?.node !== undefined) {
    const zlib = (await import(/* webpackIgnore: true */ /* @vite-ignore */ nodeZlib)) as { gunzipSync(data: Uint8Array): Uint8Array };
    const out = zlib.gunzipSync(base64(m.default));
    return new Uint8Array(out.buffer, out.byteOffset, out.byteLength) as Uint8Array<ArrayBuffer>;
  }
  if (typeof DecompressionStream === "undefined") {
    throw new InternalError("this engine has no DecompressionStream to unpack the module the package carries: " +
      "give init() the module itself (the bytes or URL of orsena/orsena_ffi.wasm)");
  }
  const stream = new Blob([base64(m.default)]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

type Exports = Record<string, unknown> & { memory: WebAssembly.Memory; __stack_pointer: WebAssembly.Global };

/** Views of a module's memory, made again only after the memory grew (which detaches the buffer
 * they viewed). Views made afresh for each access were most of what a call left for the
 * collector: over a 3 GiB recording, thousands of calls of them grew V8's heap by 3 MiB. */
type Views = { buffer: ArrayBuffer; bytes: Uint8Array; data: DataView };
const memoryViews = new WeakMap<WebAssembly.Memory, Views>();

function views(e: Exports): Views {
  const buffer = e.memory.buffer as ArrayBuffer;
  let v = memoryViews.get(e.memory);
  if (v === undefined || v.buffer !== buffer) {
    v = { buffer, bytes: new Uint8Array(buffer), data: new DataView(buffer) };
    memoryViews.set(e.memory, v);
  }
  return v;
}

export type Settings = {
  library: string;
  module: string;
  checks: readonly [string, "u32" | "u16", number][];
  buffers: readonly [string, string, string];
  functions: Record<string, readonly [string, readonly string[], string | null]>;
};

const CALL_SUCCESS = 0;
const CALL_ERROR = 1;
// The wasm32 layout of the boundary's structures.
const BYTE_BUFFER = 24; // u64 capacity, u64 len, u32 data (and 4 bytes of padding)
const CALL_STATUS = 32; // i8 code, then a ByteBuffer at 8

/** One instance of a compiled module, shared by every binding that loads that module: the
 * package's two interfaces (orsena_ffi's and orsena_ext's) live in the same library, so they
 * share its memory, its allocator and its one start, rather than each holding a copy of the
 * module's memory. After a call traps, the next call of any of them starts a fresh instance. */
class Instance {
  exports: Exports | null = null;
  stderr = "";

  constructor(readonly module: WebAssembly.Module) {}

  imports(): WebAssembly.Imports {
    return { wasi_snapshot_preview1: wasi(() => this.exports!.memory, (text) => (this.stderr += text)) };
  }

  started(inst: WebAssembly.Instance): Exports {
    const e = inst.exports as Exports;
    this.exports = e;
    (e._initialize as () => void)();
    return e;
  }

  /** The live exports; after an instance ended, those of a fresh one. */
  live(): Exports {
    return this.exports ?? this.started(new WebAssembly.Instance(this.module, this.imports()));
  }
}

const instances = new WeakMap<WebAssembly.Module, Promise<Instance>>();

function instanceOf(module: WebAssembly.Module): Promise<Instance> {
  let i = instances.get(module);
  if (i === undefined) {
    const inst = new Instance(module);
    i = WebAssembly.instantiate(module, inst.imports()).then((made) => {
      inst.started(made);
      return inst;
    });
    i.catch(() => instances.delete(module));
    instances.set(module, i);
  }
  return i;
}

let lastLoaded: WebAssembly.Module | null = null;

/** The compiled module that was last loaded, for the workers that run a copy of the library
 * each (a WebAssembly.Module can be posted to a worker and instantiated there without compiling
 * it again); null before the first load. */
export function loadedModule(): WebAssembly.Module | null {
  return lastLoaded;
}

export class Library {
  private instance: Instance | null = null;
  // The exports whose contract version and checksums were checked against this binding's.
  private checked: Exports | null = null;

  constructor(private readonly settings: Settings) {}

  /** Compiles and instantiates the module, once, and checks it. A module that bindings have
   * loaded already is not instantiated again: they share its instance. */
  async load(source?: ModuleSource): Promise<void> {
    if (this.instance !== null && source === undefined) return;
    const simd = simdSupported();
    let module: WebAssembly.Module;
    if (source === undefined) module = await embeddedModule(simd);
    else if (isVariants(source)) module = await compile(simd ? source.simd : source.portable);
    else module = await compile(source);
    const inst = await instanceOf(module);
    const e = inst.live();
    this.check(e);
    this.instance = inst;
    this.checked = e;
    lastLoaded = module;
  }

  /** Whether `load` has succeeded: calls need it. */
  get loaded(): boolean {
    return this.instance !== null;
  }

  private check(e: Exports): void {
    for (const [symbol, kind, expected] of this.settings.checks) {
      const raw = (e[symbol] as () => number)();
      const actual = kind === "u32" ? raw >>> 0 : raw & 0xffff;
      if (actual !== expected) {
        throw new IncompatibleLibrary(
          `${this.settings.module}: ${symbol}() is ${actual}, but this binding was generated for a ` +
            `module where it is ${expected}; regenerate the binding for this module`);
      }
    }
  }

  /** The live instance's exports, checked for this binding. */
  private live(): Instance {
    if (this.instance === null) throw new InternalError("the module is not loaded: await init() before the first call");
    const e = this.instance.live();
    if (this.checked !== e) {
      this.check(e);
      this.checked = e;
    }
    return this.instance;
  }

  call(op: string, args: readonly Arg[], result: ((r: Reader) => unknown) | "bytes" | null, error: ((r: Reader) => Error) | null): unknown {
    const inst = this.live();
    const e = inst.exports!;
    const [symbol, , resultKind] = this.settings.functions[op]!;
    const fn = e[symbol] as (...a: unknown[]) => unknown;
    const sp = e.__stack_pointer;
    const saved = sp.value as number;
    inst.stderr = "";
    try {
      // Room on the module's stack for the returned buffer, the status and each buffer
      // argument, which the C ABI passes by address.
      let buffers = 0;
      for (const a of args) if (typeof a === "object") buffers++;
      const frame = (saved - (BYTE_BUFFER * (buffers + 1) + CALL_STATUS)) & ~15;
      sp.value = frame;
      views(e).bytes.fill(0, frame, saved);
      const out = frame;
      const status = frame + BYTE_BUFFER;
      let slot = status + CALL_STATUS;
      const native: unknown[] = resultKind === "buffer" ? [out] : [];
      const taken: number[] = [];
      // The withByteSource call whose byte source this call takes, if it is one.
      let sourced: OffHeap | null = null;
      try {
        for (const a of args) {
          if (typeof a !== "object") {
            native.push(a);
            continue;
          }
          const off = offHeap !== null && a.wholeString && a.bytes === offHeap.standIn ? offHeap : null;
          if (off === null) this.toBuffer(e, a, slot, status);
          else {
            this.fromSource(e, off, slot, status, taken);
            sourced = off;
          }
          if (taken[taken.length - 1] !== slot) taken.push(slot);
          native.push(slot);
          slot += BYTE_BUFFER;
        }
      } catch (err) {
        for (const at of taken) this.free(e, at, status);
        throw err;
      } finally {
        // Only the binding's own staging: the caller's byte strings stay as they were given.
        for (const a of args) if (typeof a === "object" && a.secret && !a.wholeString) a.bytes.fill(0);
      }
      // From here the library owns every argument buffer.
      const value = fn(...native, status);
      const code = views(e).data.getInt8(status);
      if (code === CALL_SUCCESS) {
        if (resultKind !== "buffer") return resultKind === null ? undefined : unsigned(value, resultKind as IntegerKind);
        if (result === "bytes" && sourced !== null) return this.keep(e, sourced, out, status);
        // A byte string is copied out once, without its count, which is checked first.
        const data = this.take(e, out, status, result === "bytes");
        if (data === null) throw new InternalError("the library's byte-string result is malformed");
        if (result === "bytes") return data;
        const r = new Reader(data);
        const v = result!(r);
        r.end();
        return v;
      }
      const raw = this.take(e, status + 8, status)!;
      if (code === CALL_ERROR && error !== null) {
        const r = new Reader(raw);
        const err = error(r);
        r.end();
        throw err;
      }
      throw new InternalError(fromUtf8.decode(raw));
    } catch (err) {
      if (err instanceof WebAssembly.RuntimeError) {
        // The instance cannot be trusted after a trap: the next call starts a fresh one.
        inst.exports = null;
        const said = inst.stderr.trim();
        throw new InternalError(`the library's instance ended (${said || err.message}); the next call starts a fresh one`);
      }
      throw err;
    } finally {
      if (inst.exports !== null) sp.value = saved;
    }
  }

  private toBuffer(e: Exports, a: { bytes: Uint8Array; wholeString: boolean }, at: number, status: number): void {
    const n = a.bytes.length + (a.wholeString ? 4 : 0);
    this.alloc(e, n, at, status);
    const v = views(e);
    const data = v.data.getUint32(at + 16, true);
    if (a.wholeString) {
      v.data.setInt32(data, a.bytes.length);
      v.bytes.set(a.bytes, data + 4);
    } else {
      v.bytes.set(a.bytes, data);
    }
  }

  /** A whole byte-string argument from `off.source`, in the buffer `off.kept` holds if it is
   * large enough, else in a new one; the buffer is the library's from here (`taken`). */
  private fromSource(e: Exports, off: OffHeap, at: number, status: number, taken: number[]): void {
    const n = off.source.size;
    if (!Number.isInteger(n) || n < 0 || n > MAX_COUNT - 4) throw new RangeError(tooLarge("piece", n));
    const h = off.kept.held;
    if (h !== null && h.exports === e && h.capacity >= 4 + n) {
      off.kept.held = null;
      const d = views(e).data;
      setU64(d, at, h.capacity);
      setU64(d, at + 8, 4 + n);
      d.setUint32(at + 16, h.data, true);
    } else {
      // Too small, or of an instance that has ended (whose buffer is gone with it).
      if (h !== null && h.exports === e) off.kept.release();
      off.kept.held = null;
      this.alloc(e, 4 + n, at, status);
    }
    taken.push(at);
    const v = views(e);
    const data = v.data.getUint32(at + 16, true);
    v.data.setInt32(data, n);
    off.source.fill(v.bytes, data + 4);
  }

  /** A byte-string result copied into `off.into`, its buffer kept in `off.kept`. */
  private keep(e: Exports, off: OffHeap, out: number, status: number): Uint8Array {
    const v = views(e);
    // Read as numbers, not bigints: the module's memory is 32-bit, and each call's bigints were
    // more for the collector.
    const capacity = getU64(v.data, out);
    const len = getU64(v.data, out + 8);
    const data = v.data.getUint32(out + 16, true);
    const n = len >= 4 ? v.data.getInt32(data) : -1;
    if (n < 0 || 4 + n !== len || n > off.into.length - off.at) {
      this.take(e, out, status);
      throw new InternalError(n > off.into.length - off.at ? "the library's result is longer than the room for it"
        : "the library's byte-string result is malformed");
    }
    // A piece's digests are a few hundred bytes: copied one by one rather than through a view.
    const from = v.bytes;
    const to = off.into;
    for (let i = 0; i < n; i++) to[off.at + i] = from[data + 4 + i]!;
    off.copied = n;
    off.kept.release();
    off.kept.held = { exports: e, capacity, len, data, free: () => this.freeHeld(e, capacity, len, data) };
    return NO_BYTES;
  }

  /** Returns a held buffer to the library, unless its instance has ended. */
  private freeHeld(e: Exports, capacity: number, len: number, data: number): void {
    if (this.instance?.exports !== e) return;
    const sp = e.__stack_pointer;
    const saved = sp.value as number;
    const tmp = (saved - BYTE_BUFFER - CALL_STATUS) & ~15;
    const d = views(e).data;
    setU64(d, tmp, capacity);
    setU64(d, tmp + 8, len);
    d.setUint32(tmp + 16, data, true);
    d.setUint32(tmp + 20, 0, true);
    const status = tmp + BYTE_BUFFER;
    views(e).bytes.fill(0, status, status + CALL_STATUS);
    sp.value = tmp;
    try {
      this.free(e, tmp, status);
    } finally {
      sp.value = saved;
    }
  }

  private alloc(e: Exports, size: number, at: number, status: number): void {
    (e[this.settings.buffers[0]] as (o: number, s: bigint, st: number) => void)(at, BigInt(size), status);
    this.internal(e, status);
  }

  private free(e: Exports, at: number, status: number): void {
    (e[this.settings.buffers[2]] as (b: number, st: number) => void)(at, status);
    this.internal(e, status);
  }

  private internal(e: Exports, status: number): void {
    const d = views(e).data;
    if (d.getInt8(status) !== CALL_SUCCESS) {
      d.setInt8(status, CALL_SUCCESS);
      throw new InternalError(fromUtf8.decode(this.take(e, status + 8, status)!));
    }
  }

  /** The bytes of a buffer the caller owns, copied out; the buffer is released. With
   * `byteString`, the bytes after their count, or null where the count is not theirs. */
  private take(e: Exports, at: number, status: number, byteString = false): Uint8Array | null {
    const v = views(e);
    const len = Number(v.data.getBigUint64(at + 8, true));
    const data = v.data.getUint32(at + 16, true);
    const n = len >= 4 ? v.data.getInt32(data) : -1;
    const copy = !byteString ? v.bytes.slice(data, data + len) : n >= 0 && 4 + n === len ? v.bytes.slice(data + 4, data + len) : null;
    const tmp = (e.__stack_pointer.value as number) - BYTE_BUFFER & ~15;
    // The buffer is passed by value: a copy of it, below the frame in use.
    v.bytes.copyWithin(tmp, at, at + BYTE_BUFFER);
    const sp = e.__stack_pointer;
    const saved = sp.value as number;
    sp.value = tmp;
    try {
      (e[this.settings.buffers[2]] as (b: number, st: number) => void)(tmp, status);
    } finally {
      sp.value = saved;
    }
    return copy;
  }
}

// The module returns integers in its own types (i32, i64), which JavaScript reads as signed.
function unsigned(v: unknown, kind: IntegerKind): number | bigint {
  switch (kind) {
    case "u8": return (v as number) & 0xff;
    case "u16": return (v as number) & 0xffff;
    case "u32": return (v as number) >>> 0;
    case "i8": return ((v as number) << 24) >> 24;
    case "i16": return ((v as number) << 16) >> 16;
    case "u64": return BigInt.asUintN(64, v as bigint);
    default: return v as number | bigint;
  }
}

async function compile(source: Exclude<ModuleSource, ModuleVariants>): Promise<WebAssembly.Module> {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  // Not written as new URL(source, import.meta.url), which bundlers take for an asset to find.
  const here = import.meta.url;
  const url = source instanceof URL ? source : new URL(source, here);
  if (url.protocol === "file:") {
    const fs = "node:fs/promises"; // kept out of bundlers' sight: only Node reads files
    const { readFile } = (await import(/* webpackIgnore: true */ /* @vite-ignore */ fs)) as { readFile: (u: URL) => Promise<Uint8Array<ArrayBuffer>> };
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new InternalError(`${url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// ---- the WASI functions the module imports ----

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;

/** The few WASI functions the library can reach: writing its diagnostics to the standard error
 * (collected, for the error that reports an ended instance), random bytes, and refusals for
 * the rest. It has no files, clock or environment. */
function wasi(memory: () => WebAssembly.Memory, stderr: (text: string) => void): Record<string, (...a: number[]) => number> {
  const decoder = new TextDecoder();
  const handlers: Record<string, (...a: number[]) => number> = {
    fd_write(fd, iovs, n, written) {
      if (fd !== 1 && fd !== 2) return ERRNO_BADF;
      const d = new DataView(memory().buffer);
      let total = 0;
      for (let i = 0; i < n; i++) {
        const at = d.getUint32(iovs + 8 * i, true);
        const len = d.getUint32(iovs + 8 * i + 4, true);
        stderr(decoder.decode(new Uint8Array(memory().buffer, at, len)));
        total += len;
      }
      d.setUint32(written, total, true);
      return ERRNO_SUCCESS;
    },
    random_get(at, len) {
      const out = new Uint8Array(memory().buffer, at, len);
      for (let i = 0; i < len; i += 65536) crypto.getRandomValues(out.subarray(i, Math.min(len, i + 65536)));
      return ERRNO_SUCCESS;
    },
    proc_exit(code) {
      throw new WebAssembly.RuntimeError(`exit ${code}`);
    },
  };
  return new Proxy(handlers, {
    get: (target, name: string) => target[name] ?? (() => ERRNO_NOSYS),
  });
}

// The orsena package: the generated binding of the library's C interface, over its WebAssembly
// module, and the layer most callers want over it. Call `init()` once before anything else.
export * from "./orsena.js";
export * from "./safe.js";
export { simdSupported } from "./runtime.js";
export type { ModuleSource, ModuleVariants } from "./runtime.js";

// The orsena package: the generated bindings of the library's two interfaces over its one
// WebAssembly module (the specified C interface, and orsena_ext, the project's own), and the
// layer most callers want over them. Call `init()` once before anything else.
import { init as initContract } from "./orsena.js";
import { init as initExt } from "./orsena_ext.js";
import { loadedModule, type ModuleSource } from "./runtime.js";

export * from "./orsena.js";
export * from "./safe.js";
export { KeyKind, KeyFile, ContactKey, ContactLine } from "./orsena_ext.js";
export { simdSupported } from "./runtime.js";
export type { ModuleSource, ModuleVariants } from "./runtime.js";

/** Compiles and instantiates the library's module, once, for both interfaces, which share its
 * one instance, and checks that it is the one these bindings were generated for. Without
 * `source`, the copy the package carries, in its SIMD variant where the engine has SIMD. */
export async function init(source?: ModuleSource): Promise<void> {
  await initContract(source);
  await initExt(source === undefined ? undefined : loadedModule()!);
}

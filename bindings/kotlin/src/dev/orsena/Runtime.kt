// What every generated Kotlin binding shares: the C structures of the boundary, loading and
// checking the library, moving values in and out of library buffers, and the call itself. The
// generated file describes the interface; this one only knows the calling conventions of
// orsena_ffi.h, so nothing about an operation is written here.
package dev.orsena

import com.sun.jna.Function
import com.sun.jna.Memory
import com.sun.jna.Native
import com.sun.jna.NativeLibrary
import com.sun.jna.Platform
import com.sun.jna.Pointer
import com.sun.jna.Structure
import java.io.Closeable
import java.io.File as JFile
import java.nio.ByteBuffer
import java.util.Properties

/**
 * The library failed inside a call for a reason that is not an error of the interface: an
 * argument it could not decode, or an internal failure. Carries the library's message.
 */
class InternalException(message: String) : RuntimeException(message)

/** The library found at load time is not the one this binding was generated for. */
class IncompatibleLibraryException(message: String) : RuntimeException(message)

/** A ByteBuffer of the boundary. JNA makes each one a function returns (Structure.newInstance)
 * and then gives it memory again; the memory it had from its constructor is closed then, rather
 * than dropped and left to JNA's cleaner thread. */
@Structure.FieldOrder("capacity", "len", "data")
internal open class FfiBuffer : Structure() {
    @JvmField var capacity: Long = 0
    @JvmField var len: Long = 0
    @JvmField var data: Pointer? = null

    override fun allocateMemory() {
        val old = pointer
        super.allocateMemory()
        if (old !== pointer) (old as? Memory)?.close()
    }

    class ByValue : FfiBuffer(), Structure.ByValue
}

internal fun newBuffer(): FfiBuffer.ByValue = Structure.newInstance(FfiBuffer.ByValue::class.java)

/** Releases the native memory JNA gave this structure now, rather than leaving it to JNA's one
 * cleaner thread, which falls behind when many threads call at once. */
internal fun FfiBuffer.release() {
    (pointer as? Memory)?.close()
}

/** A CallStatus, kept as plain memory: JNA would copy a Structure field by field, by reflection,
 * before and after every call. Each thread reuses its own, so a call allocates none. */
internal class FfiStatus private constructor() : Memory(32) {
    /** Clears what the previous call on this thread left, and returns this status. */
    fun reset(): FfiStatus {
        clear()
        return this
    }

    val code: Byte get() = getByte(0)

    /** The error buffer the library handed over, taken out of the status so that the status can
     * serve the call that releases it. */
    fun takeErrorBuf(): FfiBuffer.ByValue = newBuffer().also {
        it.capacity = getLong(8)
        it.len = getLong(16)
        it.data = getPointer(24)
        clear()
    }

    companion object {
        private val perThread = ThreadLocal.withInitial { FfiStatus() }

        fun forThisThread(): FfiStatus = perThread.get().reset()
    }
}

private const val CALL_SUCCESS: Byte = 0
private const val CALL_ERROR: Byte = 1

/** A constant the library must return for the binding to run: contract version or checksum. */
internal class Check(val symbol: String, val returns: Class<*>, val expected: Long)

// ---- arguments, checked and encoded before the library is asked for a buffer ----

internal sealed class Arg {
    abstract fun toBuffer(lib: NativeBinding): FfiBuffer.ByValue

    /** A byte string, copied once from the caller's array into its library buffer, or read
     * straight into it from the [ByteSource] the array stands in for ([withByteSource]). */
    class ByteString(private val value: ByteArray) : Arg() {
        override fun toBuffer(lib: NativeBinding): FfiBuffer.ByValue {
            val source = OffHeapCall.current.get()?.takeIf { it.standIn === value }?.source
            val size = source?.size ?: value.size.toLong()
            if (size > MAX_COUNT) throw IllegalArgumentException("$source: $size bytes, more than the $MAX_COUNT a call can take")
            val n = size.toInt()
            val buf = OffHeapCall.current.get()?.takeIf { it.standIn === value }?.reuse?.take(4L + n) ?: lib.alloc(4L + n)
            try {
                buf.data!!.setInt(0, bigEndian(n))
                if (source == null) buf.data!!.write(4, value, 0, n) else source.readInto(buf.data!!.getByteBuffer(4, size))
            } catch (e: Throwable) {
                lib.free(buf)
                throw e
            }
            return buf
        }
    }

    /** A value in its wire form. The call wipes the staging bytes once it is over, as they may
     * hold a secret. */
    class Encoded(private val w: Writer) : Arg() {
        override fun toBuffer(lib: NativeBinding): FfiBuffer.ByValue {
            val buf = lib.alloc(w.length)
            try {
                w.writeTo(buf.data!!)
            } catch (e: Throwable) {
                lib.free(buf)
                throw e
            }
            return buf
        }

        fun wipe() = w.wipe()
    }
}

internal inline fun encoded(put: (Writer) -> Unit): Arg {
    val w = Writer()
    put(w)
    return Arg.Encoded(w)
}

// ---- whole byte strings off the Java heap ----

/** The bytes of a whole byte-string argument, written straight into its library buffer when the
 * call makes its arguments. */
internal interface ByteSource {
    /** How many bytes [readInto] writes. */
    val size: Long

    /** Fills [target], exactly [size] bytes of the library's memory, or throws. */
    fun readInto(target: ByteBuffer)
}

/** A byte-string result left in the library's buffer: [size] bytes, seen through [bytes] without
 * a copy, until [close] returns the buffer to the library. */
internal class LibraryBytes(private val lib: NativeBinding, private val buf: FfiBuffer.ByValue, val size: Int) : Closeable {
    /** The bytes, as a direct buffer over the library's memory: one buffer reaches them all, as a
     * byte string's count is a signed 32-bit one. Valid until [close]. */
    fun bytes(): ByteBuffer = buf.data!!.getByteBuffer(4, size.toLong())

    override fun close() = lib.free(buf)
}

/**
 * A library buffer kept between calls: the byte-string result of one call, once copied out,
 * read into again as the whole byte-string argument of the next ([withByteSource] with
 * `reuse`), so that a recording read in pieces maps no fresh memory for each piece (the library
 * maps each large buffer afresh, and every page of it would fault in). [close] returns it.
 */
internal class ReusedBuffer : Closeable {
    private var lib: NativeBinding? = null
    private var buf: FfiBuffer.ByValue? = null

    /** The buffer, now the caller's, if it holds [size] bytes; else null (it stays here). */
    fun take(size: Long): FfiBuffer.ByValue? {
        val b = buf?.takeIf { it.capacity >= size } ?: return null
        buf = null
        b.len = size
        return b
    }

    /** Keeps [b], a buffer of [from]'s, returning the one kept before. */
    fun keep(from: NativeBinding, b: FfiBuffer.ByValue) {
        close()
        lib = from
        buf = b
    }

    override fun close() {
        val b = buf ?: return
        buf = null
        lib!!.free(b)
    }
}

/** The call on this thread that takes a whole byte string from a [ByteSource]. */
internal class OffHeapCall(val standIn: ByteArray, val source: ByteSource, val keepResult: Boolean,
    val reuse: ReusedBuffer? = null, val into: ByteArray? = null, val intoAt: Int = 0) {
    var result: LibraryBytes? = null
    /** How many bytes the result put in [into]. */
    var copied = 0

    companion object {
        val current = ThreadLocal<OffHeapCall?>()
    }
}

/**
 * Runs [call], a call of a generated function, with its whole byte-string argument taken from
 * [source] rather than from the Java heap. The generated functions take byte strings as arrays:
 * [call] is given an empty one made for it alone, and passes it where the bytes go; while it
 * runs on this thread, that array (told apart by identity, so another byte string of the same
 * call is not mistaken for it) is read from [source] straight into the library's buffer.
 */
internal fun <T> withByteSource(source: ByteSource, reuse: ReusedBuffer? = null, call: (standIn: ByteArray) -> T): T =
    OffHeapCall(ByteArray(0), source, keepResult = false, reuse).within(call)

/**
 * [withByteSource] with [reuse] for a call whose result is a byte string, which is copied from
 * the library's buffer straight into [into] at [at] rather than into an array of its own ([call]
 * returns an empty one then); returns how many bytes it copied. A recording's digests are put in
 * their one array this way, piece by piece, leaving nothing on the heap for each piece.
 */
internal fun intoArray(source: ByteSource, reuse: ReusedBuffer, into: ByteArray, at: Int, call: (standIn: ByteArray) -> ByteArray): Int {
    val off = OffHeapCall(ByteArray(0), source, keepResult = false, reuse, into, at)
    off.within(call)
    return off.copied
}

/**
 * [withByteSource] for a call whose result is a whole byte string, which is handed over in the
 * library's buffer, for the caller to close, rather than copied onto the heap ([call] returns
 * an empty array then). Only the first byte-string result inside [call] is kept, so [call]
 * should make no other call that returns one.
 */
internal fun keepingResult(source: ByteSource, call: (standIn: ByteArray) -> ByteArray): LibraryBytes {
    val off = OffHeapCall(ByteArray(0), source, keepResult = true)
    var done = false
    try {
        off.within(call)
        val kept = off.result ?: throw IllegalStateException("the call returned no byte string to keep")
        done = true
        return kept
    } finally {
        if (!done) off.result?.close()
    }
}

private fun <T> OffHeapCall.within(call: (ByteArray) -> T): T {
    val outer = OffHeapCall.current.get()
    OffHeapCall.current.set(this)
    try {
        return call(standIn)
    } finally {
        OffHeapCall.current.set(outer)
    }
}

// ---- the library ----

private val NO_BYTES = ByteArray(0)

private val LITTLE_ENDIAN = java.nio.ByteOrder.nativeOrder() == java.nio.ByteOrder.LITTLE_ENDIAN

/** A big-endian 32-bit value read from native memory in the machine's order. */
private fun bigEndian(v: Int): Int = if (LITTLE_ENDIAN) Integer.reverseBytes(v) else v

/**
 * The loaded library, checked against what the binding was generated for. Holds nothing that
 * changes after loading, so any number of threads may call through it at once.
 */
internal class NativeBinding private constructor(val path: String, private val lib: NativeLibrary, buffers: List<String>) {
    private val allocFn = lib.getFunction(buffers[0])
    private val freeFn = lib.getFunction(buffers[1])

    fun function(symbol: String): Function = lib.getFunction(symbol)

    fun alloc(size: Long): FfiBuffer.ByValue {
        val status = FfiStatus.forThisThread()
        val buf = allocFn.invoke(FfiBuffer.ByValue::class.java, arrayOf(size, status)) as FfiBuffer.ByValue
        try {
            raiseInternal(status)
        } catch (e: Throwable) {
            buf.release()
            throw e
        }
        return buf
    }

    /** Returns the library's buffer to it, and the structure's own memory to the system. */
    fun free(buf: FfiBuffer.ByValue) {
        val status = FfiStatus.forThisThread()
        try {
            freeFn.invokeVoid(arrayOf(buf, status))
        } finally {
            buf.release()
        }
        raiseInternal(status)
    }

    private fun raiseInternal(status: FfiStatus) {
        if (status.code != CALL_SUCCESS) throw InternalException(String(take(status.takeErrorBuf()), Charsets.UTF_8))
    }

    /** The bytes of a buffer the caller owns, which is released whatever happens. */
    private fun take(buf: FfiBuffer.ByValue): ByteArray {
        try {
            return if (buf.len > 0) buf.data!!.getByteArray(0, buf.len.toInt()) else ByteArray(0)
        } finally {
            free(buf)
        }
    }

    /**
     * Calls [fn] with checked arguments (plain integers, or [Arg]s that become buffers) and
     * returns what it returns, after raising its error if it failed.
     */
    fun call(fn: Function, args: Array<Any>, returns: Class<*>?, error: ((Reader) -> Exception)?): Any? {
        val held = ArrayList<FfiBuffer.ByValue>()
        val native = arrayOfNulls<Any>(args.size + 1)
        try {
            for ((i, a) in args.withIndex()) {
                native[i] = if (a is Arg) a.toBuffer(this).also { held.add(it) } else a
            }
        } catch (e: Throwable) {
            for (buf in held) free(buf)
            throw e
        } finally {
            for (a in args) if (a is Arg.Encoded) a.wipe()
        }
        val status = FfiStatus.forThisThread()
        native[args.size] = status
        // From here the library owns every argument buffer: none is given back to it below, and
        // only the structures that carried them are released.
        val out = try {
            if (returns == null) fn.invokeVoid(native) else fn.invoke(returns, native)
        } finally {
            for (buf in held) buf.release()
        }
        val code = status.code
        if (code == CALL_SUCCESS) return out
        (out as? FfiBuffer)?.release() // the empty result of a failed call
        val raw = take(status.takeErrorBuf())
        if (code == CALL_ERROR && error != null) {
            val r = Reader(raw)
            val e = error(r)
            r.end()
            throw e
        }
        throw InternalException(String(raw, Charsets.UTF_8))
    }

    /** A whole byte-string result, copied once out of its buffer, which is then released; or,
     * for the call of [keepingResult], the buffer itself handed over, and an empty array. */
    fun takeByteString(out: Any?): ByteArray {
        val buf = out as FfiBuffer.ByValue
        var kept = false
        try {
            // The count is big-endian, as the wire form is; read in place, not through an array.
            val n = if (buf.len >= 4) bigEndian(buf.data!!.getInt(0)) else -1
            if (n < 0 || 4L + n != buf.len) throw InternalException("the library's byte-string result is malformed")
            val current = OffHeapCall.current.get()
            val reuse = current?.reuse
            if (reuse != null && !current.keepResult) {
                val into = current.into
                val bytes = if (into == null) {
                    buf.data!!.getByteArray(4, n)
                } else {
                    if (n > into.size - current.intoAt) throw InternalException("the library's result is longer than the room for it")
                    buf.data!!.read(4, into, current.intoAt, n)
                    current.copied = n
                    NO_BYTES
                }
                reuse.keep(this, buf)
                kept = true
                return bytes
            }
            val call = current?.takeIf { it.keepResult && it.result == null }
                ?: return buf.data!!.getByteArray(4, n)
            call.result = LibraryBytes(this, buf, n)
            kept = true
            return ByteArray(0)
        } finally {
            if (!kept) free(buf)
        }
    }

    /** A decoded result; its buffer is released whatever happens. */
    fun <T> decode(out: Any?, lift: (Reader) -> T): T {
        val r = Reader(take(out as FfiBuffer.ByValue))
        val value = lift(r)
        r.end()
        return value
    }

    companion object {
        /**
         * Finds the library: the file named by `<LIBRARY>_LIBRARY` in the environment or by the
         * system property `<library>.library` if set, or else by those of the file the soname
         * names (`ORSENA_FFI_LIBRARY`, `orsena_ffi.library`), else the copy inside this jar for this
         * platform (a JNA resource under its unversioned name), else where the installation put
         * it beside this jar, else the system loader's search by its soname; then compares every
         * [Check]. An interface that lives in another interface's file (orsena_ext in
         * liborsena_ffi) is also found where that file's own name and copy say, so that it loads
         * the same file whichever interface is called first.
         */
        fun open(library: String, soname: String, checks: List<Check>, buffers: List<String>): NativeBinding {
            // Both interfaces live in one file, named by the soname (orsena_ffi): orsena_ext, the
            // second, finds the first's copy or setting when it is the first one called.
            // Java's collections and strings, not Kotlin's extensions: loading this library is a
            // program's first call, and the first use of those extensions loads Kotlin's
            // CollectionsKt and StringsKt facades whole (2.5 MiB of a JVM's memory).
            val names = java.util.LinkedHashSet<String>()
            names.add(library)
            names.add(SONAME_FILE.matcher(soname).replaceAll("$1"))
            var override: String? = null
            for (name in names) {
                override = System.getenv(name.uppercase() + "_LIBRARY").takeUnless { it.isNullOrEmpty() }
                    ?: System.getProperty("$name.library").takeUnless { it.isNullOrEmpty() }
                if (override != null) break
            }
            val candidates = ArrayList<String>()
            if (override != null) {
                candidates.add(override)
            } else {
                for (name in names) candidates.addAll(bundled(name))
                candidates.addAll(installed(soname))
                candidates.add(soname)
            }
            val failures = ArrayList<String>()
            for (path in candidates) {
                val lib = try {
                    NativeLibrary.getInstance(path)
                } catch (e: UnsatisfiedLinkError) {
                    failures.add(e.message ?: path)
                    continue
                }
                for (c in checks) {
                    val actual = (lib.getFunction(c.symbol).invoke(c.returns, arrayOf()) as Number).toLong() and
                        (if (c.returns == Short::class.javaPrimitiveType) 0xFFFF else 0xFFFFFFFFL)
                    if (actual != c.expected) {
                        throw IncompatibleLibraryException(
                            "$path: ${c.symbol}() is $actual, but this binding was generated for a library " +
                                "where it is ${c.expected}; regenerate the binding for this library")
                    }
                }
                return NativeBinding(path, lib, buffers)
            }
            throw UnsatisfiedLinkError("cannot load $soname: " + failures.joinToString("; "))
        }

        /** The copy this jar carries for the running platform, unpacked where JNA unpacks its
         * resources, if the jar has one. */
        private fun bundled(library: String): List<String> {
            val resource = Platform.RESOURCE_PREFIX + "/" + System.mapLibraryName(library)
            if (NativeBinding::class.java.classLoader.getResource(resource) == null) return java.util.Collections.emptyList()
            val file = Native.extractFromResourcePath("/$resource", NativeBinding::class.java.classLoader)
            return java.util.Collections.singletonList(file.path)
        }

        /** The library where `cmake --install` put it, relative to this jar, if recorded. */
        private fun installed(soname: String): List<String> {
            val none = java.util.Collections.emptyList<String>()
            val props = NativeBinding::class.java.getResourceAsStream("location.properties") ?: return none
            val dir = props.use { Properties().apply { load(it) } }.getProperty("libraryDir") ?: return none
            val jar = JFile(NativeBinding::class.java.protectionDomain.codeSource.location.toURI())
            val file = JFile(jar.parentFile, "$dir/$soname").normalize()
            return if (file.exists()) java.util.Collections.singletonList(file.path) else none
        }

        /** The file a soname names, as an interface's name: liborsena_ffi.so.30 is orsena_ffi. */
        private val SONAME_FILE = java.util.regex.Pattern.compile("^(?:lib)?(.*?)(?:\\.so.*)?$")
    }
}

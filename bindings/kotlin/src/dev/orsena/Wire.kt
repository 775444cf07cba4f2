// The host side of the values a generated Kotlin binding passes: their wire form, and how the
// generated records show themselves. Nothing here touches the library.
//
// Arrays are filled, copied and cut here with java.util.Arrays and System.arraycopy rather than
// Kotlin's extensions: every call runs this code, and the first use of one of those extensions
// loads the whole of Kotlin's ArraysKt facade (730 KB of class file, 3.5 MiB of a JVM's memory).
package dev.orsena

import java.util.Arrays

internal const val MAX_COUNT = Int.MAX_VALUE // counts in the wire form are signed 32-bit

/** A value of a record that is shown as text: byte strings in hex, secrets not at all. */
internal fun show(value: Any?, secret: Boolean = false): String = when {
    value == null -> "null"
    secret -> "<secret>"
    value is ByteArray -> value.joinToString("", "0x") { "%02x".format(it) }
    value is List<*> -> value.joinToString(", ", "[", "]") { show(it) }
    else -> value.toString()
}

// ---- the wire form ----

/** Encodes small values (everything but a whole byte-string argument). */
internal class Writer {
    /** The encoded bytes, but for the large byte strings (see [byteString]). */
    var bytes = ByteArray(64)
    var size = 0
    // The large byte strings, each with the place in [bytes] it goes before, and their length.
    private var large: java.util.ArrayList<Large>? = null
    private var largeLength = 0L

    private class Large(val at: Int, val value: ByteArray)

    /** The length of the whole wire form, large byte strings included. */
    val length: Long get() = size + largeLength

    private fun room(n: Int) {
        if (bytes.size - size >= n) return
        val old = bytes
        bytes = Arrays.copyOf(old, maxOf(old.size * 2, size + n + (size + n) / 8))
        Arrays.fill(old, 0) // what it held may be secret
    }

    fun u8(v: Int) {
        room(1)
        bytes[size++] = v.toByte()
    }

    fun be(v: Long, width: Int) {
        room(width)
        for (i in width - 1 downTo 0) bytes[size++] = (v ushr (8 * i)).toByte()
    }

    fun boolean(v: Boolean) = u8(if (v) 1 else 0)
    fun tag(present: Boolean) = u8(if (present) 1 else 0)

    fun count(n: Long, path: String) {
        if (n > MAX_COUNT) throw IllegalArgumentException("$path: $n elements, more than $MAX_COUNT can be passed")
        be(n, 4)
    }

    /** A byte string: a small one copied in, a large one kept by reference until [writeTo]. A
     * recording's pieces (its head, its seal's chunk of half a megabyte) are encoded again at each
     * step of its verification, and copying them onto the heap left megabytes there each time
     * (with the JVM's defaults the heap is not collected in so short a run, so all of it stayed
     * resident). The caller's array is read when the call writes its arguments, as a whole
     * byte-string argument is. */
    fun byteString(v: ByteArray, path: String) {
        count(v.size.toLong(), path)
        if (v.size >= LARGE) {
            (large ?: java.util.ArrayList<Large>().also { large = it }).add(Large(size, v))
            largeLength += v.size
            return
        }
        room(v.size)
        System.arraycopy(v, 0, bytes, size, v.size)
        size += v.size
    }

    fun string(v: String, path: String) = byteString(v.toByteArray(Charsets.UTF_8), path)

    /** Writes the whole wire form, [length] bytes, to [target]. */
    fun writeTo(target: com.sun.jna.Pointer) {
        var from = 0
        var at = 0L
        val all = large
        if (all != null) {
            for (l in all) {
                target.write(at, bytes, from, l.at - from)
                at += l.at - from
                from = l.at
                target.write(at, l.value, 0, l.value.size)
                at += l.value.size
            }
        }
        target.write(at, bytes, from, size - from)
    }

    /** Clears the bytes this writer copied (the large byte strings are the caller's own). */
    fun wipe() = Arrays.fill(bytes, 0)

    private companion object {
        // A byte string this long or longer is not copied into the writer.
        const val LARGE = 4096
    }
}

/** Decodes a value the library encoded; a malformed one is an internal failure. */
internal class Reader(private val data: ByteArray) {
    private var at = 0

    private fun need(n: Int) {
        if (data.size - at < n) throw InternalException("the library's result ends early (offset $at)")
    }

    fun u8(): Int {
        need(1)
        return data[at++].toInt() and 0xFF
    }

    fun be(width: Int): Long {
        need(width)
        var v = 0L
        repeat(width) { v = (v shl 8) or (data[at++].toLong() and 0xFF) }
        return v
    }

    fun i32(): Int = be(4).toInt()

    fun boolean(): Boolean = when (val b = u8()) {
        0 -> false
        1 -> true
        else -> throw InternalException("the library's result holds $b as a boolean")
    }

    fun tag(): Boolean = boolean()

    fun count(): Int {
        val n = i32()
        if (n < 0 || n > data.size - at) throw InternalException("the library's result holds an impossible count $n")
        return n
    }

    fun byteString(): ByteArray {
        val n = count()
        at += n
        return Arrays.copyOfRange(data, at - n, at)
    }

    fun string(): String = String(byteString(), Charsets.UTF_8)

    fun <E> variant(values: Array<E>, type: String): E {
        val index = i32()
        if (index < 1 || index > values.size) throw InternalException("the library's result holds $index as a $type")
        return values[index - 1]
    }

    fun end() {
        if (at != data.size) throw InternalException("${data.size - at} bytes left over in the library's result")
    }
}

// ---- Java callers ----

/**
 * Marks the overloads and constructors that take Java's signed types for the interface's
 * unsigned ones. Kotlin callers use the unsigned types, which hold every value of an argument and
 * no other, so the compiler refuses these to them.
 */
@RequiresOptIn("For Java callers; Kotlin callers pass the unsigned types", RequiresOptIn.Level.ERROR)
@Retention(AnnotationRetention.BINARY)
@Target(AnnotationTarget.FUNCTION, AnnotationTarget.CONSTRUCTOR)
annotation class JavaCallers

private fun outOfRange(name: String, value: Long, max: String): Nothing =
    throw IllegalArgumentException("$name: $value is out of range (0 to $max)")

internal fun checkU8(v: Int, name: String): UByte =
    if (v in 0..0xFF) v.toUByte() else outOfRange(name, v.toLong(), "255")

internal fun checkU16(v: Int, name: String): UShort =
    if (v in 0..0xFFFF) v.toUShort() else outOfRange(name, v.toLong(), "65535")

internal fun checkU32(v: Long, name: String): UInt =
    if (v in 0..0xFFFF_FFFFL) v.toUInt() else outOfRange(name, v, "4294967295")

/** Java's long reaches 2^63 - 1; a negative one is refused rather than read as a huge count. */
internal fun checkU64(v: Long, name: String): ULong =
    if (v >= 0) v.toULong() else outOfRange(name, v, Long.MAX_VALUE.toString())

// Recordings and keys for the binding's tests, made here rather than read from files.
package dev.orsena.tests

import com.sun.jna.NativeLibrary
import com.sun.jna.Structure

val SEED = ByteArray(32) { it.toByte() } // the RFC 8032 test seed 00 01 .. 1f; never a key to use
val CIRCLE_KEY = ByteArray(32) { (0x40 + it).toByte() }
const val RATE = 16000

/** A 16-bit PCM mono WAV file holding a 220 Hz tone. */
fun makeWav(frames: Int = 2 * RATE): ByteArray {
    val out = java.nio.ByteBuffer.allocate(44 + 2 * frames).order(java.nio.ByteOrder.LITTLE_ENDIAN)
    putWavHeader(out, frames.toLong())
    for (i in 0 until frames) out.putShort((8000 * Math.sin(2 * Math.PI * 220 * i / RATE)).toInt().toShort())
    return out.array()
}

/** The 44 bytes before the samples of a 16-bit PCM mono WAV file of [frames] frames. */
fun putWavHeader(out: java.nio.ByteBuffer, frames: Long) {
    out.order(java.nio.ByteOrder.LITTLE_ENDIAN)
    out.put("RIFF".toByteArray()).putInt((36 + 2 * frames).toInt()).put("WAVE".toByteArray())
    out.put("fmt ".toByteArray()).putInt(16).putShort(1).putShort(1).putInt(RATE).putInt(2 * RATE)
        .putShort(2).putShort(16)
    out.put("data".toByteArray()).putInt((2 * frames).toInt())
}

/** The file with one bit of one sample changed. */
fun tamper(wav: ByteArray, frame: Int): ByteArray {
    val le = java.nio.ByteBuffer.wrap(wav).order(java.nio.ByteOrder.LITTLE_ENDIAN)
    var at = 12
    while (String(wav, at, 4) != "data") at += (8 + le.getInt(at + 4)).let { it + (it and 1) }
    return wav.copyOf().also { it[at + 8 + 2 * frame] = (it[at + 8 + 2 * frame].toInt() xor 1).toByte() }
}

@Structure.FieldOrder("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
    "uordblks", "fordblks", "keepcost")
class Mallinfo2 : Structure(), Structure.ByValue {
    @JvmField var arena: Long = 0
    @JvmField var ordblks: Long = 0
    @JvmField var smblks: Long = 0
    @JvmField var hblks: Long = 0
    @JvmField var hblkhd: Long = 0
    @JvmField var usmblks: Long = 0
    @JvmField var fsmblks: Long = 0
    @JvmField var uordblks: Long = 0
    @JvmField var fordblks: Long = 0
    @JvmField var keepcost: Long = 0
}

/** Bytes the process holds from malloc, the library's buffers included. */
fun heapInUse(): Long {
    repeat(3) {
        System.gc()
        Thread.sleep(20) // lets the cleaner release the native memory of collected JNA structures
    }
    val info = NativeLibrary.getInstance("c").getFunction("mallinfo2").invoke(Mallinfo2::class.java, arrayOf()) as Mallinfo2
    return info.uordblks + info.hblkhd
}

fun expect(condition: Boolean, what: () -> String) {
    if (!condition) throw AssertionError(what())
}

fun <T> expectEqual(expected: T, actual: T) = org.junit.jupiter.api.Assertions.assertEquals(expected, actual)

inline fun <reified T : Throwable> raises(body: () -> Unit): T {
    try {
        body()
    } catch (e: Throwable) {
        if (e is T) return e
        throw AssertionError("expected ${T::class.java.name}, got $e", e)
    }
    throw AssertionError("expected ${T::class.java.name}, nothing was thrown")
}

// Seals a recording, changes one sample of it, and verifies both: the Orsena library as a
// dependency, with nothing of it installed on the system.
import dev.orsena.AlreadySealedException
import dev.orsena.Orsena
import dev.orsena.OrsenaException
import java.nio.ByteBuffer
import java.nio.ByteOrder
import java.security.SecureRandom
import kotlin.math.PI
import kotlin.math.sin

/** Three seconds of a 440 Hz tone, 16-bit mono at 16 kHz. */
fun tone(): ByteArray {
    val rate = 16000
    val frames = 3 * rate
    val wav = ByteBuffer.allocate(44 + 2 * frames).order(ByteOrder.LITTLE_ENDIAN)
    wav.put("RIFF".toByteArray()).putInt(36 + 2 * frames).put("WAVEfmt ".toByteArray())
    wav.putInt(16).putShort(1).putShort(1).putInt(rate).putInt(2 * rate).putShort(2).putShort(16)
    wav.put("data".toByteArray()).putInt(2 * frames)
    for (i in 0 until frames) wav.putShort((8000 * sin(2 * PI * 440 * i / rate)).toInt().toShort())
    return wav.array()
}

fun main() {
    val seed = ByteArray(32).also { SecureRandom().nextBytes(it) } // the speaker's own
    val speaker = Orsena.publicKey(seed) // what the speaker's contacts pin
    val sealed = Orsena.seal(tone(), seed = seed)
    val intact = Orsena.verify(sealed, pinnedPublicKeys = listOf(speaker))
    println("sealed: ${intact.verdict}")

    val edited = sealed.copyOf()
    val data = String(edited, Charsets.ISO_8859_1).lastIndexOf("data")
    edited[data + 8 + 2 * 24000] = (edited[data + 8 + 2 * 24000].toInt() xor 1).toByte() // at 1.5 s
    val changed = Orsena.verify(edited, pinnedPublicKeys = listOf(speaker))
    println("edited: ${changed.verdict}, changed ${changed.modifiedRanges.joinToString { "${it.startSeconds}-${it.endSeconds} s" }}")

    try {
        Orsena.seal(sealed, seed = seed)
    } catch (e: AlreadySealedException) {
        // The message names the seal's key id, which is the random seed's; its mode is the same
        // on every run.
        println("resealing: refused, already sealed in ${e.mode} mode")
    }
    try {
        Orsena.publicKey(seed.copyOf(31))
    } catch (e: OrsenaException.InvalidArgument) {
        println("short seed: ${e.reason}")
    }
}

// The safe API over the generated one, for Kotlin and Java alike: sealing with the tool's
// defaults, verifying against the keys a listener holds, and the verdict with the stretches of
// audio that changed. Everything here is a client of the generated functions.
package dev.orsena

import kotlinx.coroutines.Dispatchers
import kotlinx.coroutines.withContext
import java.io.File
import java.io.IOException

/** A stretch of a recording, in seconds from its start, end excluded. */
data class TimeRange(val startSeconds: Double, val endSeconds: Double)

/**
 * What verifying a recording found: the library's [report], the [verdict] an app shows for it,
 * and the [modifiedRanges] of audio that changed after sealing, adjacent chunks merged.
 */
data class Verification(val report: Report, val verdict: Verdict, val modifiedRanges: List<TimeRange>)

/** Trust in one circle: its key, under the identifier a seal made with the tool's defaults carries. */
@Throws(OrsenaException::class)
fun Trust.Companion.forCircle(key: ByteArray): Trust = Trust(circleKey = key, circleKeyId = circleKeyId(key))

/** Trust in one speaker, whose public key the listener pinned. */
fun Trust.Companion.forSpeaker(publicKey: ByteArray): Trust = Trust(pinnedPublicKey = publicKey)

object Orsena {
    /** The Ed25519 public key of a speaker's 32-byte seed: what the speaker's contacts pin. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun publicKey(seed: ByteArray): ByteArray = dev.orsena.publicKey(seed)

    /**
     * Seals a WAV recording as the tool does by default: with the speaker's [seed] (public mode)
     * or the [circleKey] (circle mode), exactly one of them; the key's recommended identifier;
     * [createdUnix] now; one-second chunks. A recording that is already sealed is refused
     * ([IllegalArgumentException]) unless [replaceSeal].
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class)
    fun seal(
        wav: ByteArray,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
    ): ByteArray {
        val layoutOf = { trust: Trust -> verifyWav(wav, trust) }
        return sealing(seed, circleKey, replaceSeal, createdUnix, counter, layoutOf) { mode, key, id, created, n, frames ->
            sealWav(wav, mode, key, id, created, n, frames)
        }
    }

    /** [seal] in public mode with the speaker's seed. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun sealPublic(wav: ByteArray, seed: ByteArray): ByteArray = seal(wav, seed = seed)

    /** [seal] in circle mode with the circle's key. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun sealCircle(wav: ByteArray, circleKey: ByteArray): ByteArray = seal(wav, circleKey = circleKey)

    /**
     * Verifies a recording against every circle key and pinned public key the listener holds,
     * and decides its verdict for the [contact] (none: an unknown one). The key a seal names by
     * its identifier is the one tried, so at most two passes over the audio are made.
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class)
    fun verify(
        wav: ByteArray,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
    ): Verification = verifying(circleKeys, pinnedPublicKeys, contact) { verifyWav(wav, it) }

    /**
     * [verify] of the recording in [file], which is read into the library's memory, never onto the
     * Java heap, once for each pass [verify] makes. Raises [java.nio.file.NoSuchFileException] if
     * there is no such file, [java.nio.file.AccessDeniedException] if it cannot be read,
     * [java.nio.file.FileSystemException] if it is a folder or another file that is not a regular
     * one, [FileChangedException] if its size, identity or time of change differ while it is read
     * or, where the system grants a read lease (a file of one's own, on a local file system), if
     * another program has it open for writing or opens it for writing meanwhile, and
     * [IllegalArgumentException] if it is larger than a call can take (2 GiB). Without a lease, a
     * change through a shared memory mapping, which keeps the size and the times, is not seen.
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class, IOException::class)
    fun verifyFile(
        file: File,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
    ): Verification = FileContents.open(file).use { contents ->
        verifying(circleKeys, pinnedPublicKeys, contact) { trust -> withByteSource(contents) { verifyWav(it, trust) } }
    }

    /**
     * [seal] of the recording in [input], written to [output] as `orsena seal` writes it. [output]
     * takes the recording's permission bits under the umask; an existing [output] raises
     * [java.nio.file.FileAlreadyExistsException] unless [overwrite], and is then replaced only by
     * the whole sealed file, keeping its own bits where they are stricter; what is not a regular
     * file is never replaced ([java.nio.file.FileSystemException]). The sealed file is written as
     * a file with no name (Linux's O_TMPFILE) and named once it is whole and synced, so that even
     * a kill leaves nothing behind; where the system has no such files, under a name
     * `.orsena-PID-RANDOM.tmp` beside [output], which the next [sealFile] into that folder removes
     * once its process is gone. The recording is read into the library's memory and the sealed
     * file written from there, never through the Java heap. [input] raises what [verifyFile]
     * raises for its file; a missing folder for [output] raises
     * [java.nio.file.NoSuchFileException].
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class, IOException::class)
    fun sealFile(
        input: File,
        output: File,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
        overwrite: Boolean = false,
    ) {
        FileContents.open(input).use { contents ->
            val layoutOf = { trust: Trust -> withByteSource(contents) { verifyWav(it, trust) } }
            val now = System.currentTimeMillis() / 1000
            sealing(seed, circleKey, replaceSeal, now, 0, layoutOf) { mode, key, id, created, n, frames ->
                keepingResult(contents) { sealWav(it, mode, key, id, created, n, frames) }
            }.use { sealed -> writeWhole(output, sealed.bytes(), contents.permissions, overwrite) }
        }
    }

    /** Trust in one circle, for Java callers ([Trust.Companion.forCircle] in Kotlin). */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun trustForCircle(key: ByteArray): Trust = Trust.forCircle(key)

    /** Trust in one speaker, for Java callers ([Trust.Companion.forSpeaker] in Kotlin). */
    @JvmStatic
    fun trustForSpeaker(publicKey: ByteArray): Trust = Trust.forSpeaker(publicKey)

    /** [verify] off the caller's thread. The library's call runs to its end even when the
     * coroutine is cancelled, and releases everything it allocated before the cancellation is
     * seen. */
    suspend fun verifySuspending(
        wav: ByteArray,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
    ): Verification = withContext(Dispatchers.IO) { verify(wav, circleKeys, pinnedPublicKeys, contact) }

    /** [verifyFile] off the caller's thread, as [verifySuspending]. */
    suspend fun verifyFileSuspending(
        file: File,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
    ): Verification = withContext(Dispatchers.IO) { verifyFile(file, circleKeys, pinnedPublicKeys, contact) }

    /** [seal] off the caller's thread, as [verifySuspending]. */
    suspend fun sealSuspending(
        wav: ByteArray,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
    ): ByteArray = withContext(Dispatchers.IO) { seal(wav, seed = seed, circleKey = circleKey, replaceSeal = replaceSeal) }

    /** [sealFile] off the caller's thread, as [verifySuspending]. */
    suspend fun sealFileSuspending(
        input: File,
        output: File,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
        overwrite: Boolean = false,
    ): Unit = withContext(Dispatchers.IO) { sealFile(input, output, seed, circleKey, replaceSeal, overwrite) }

    /** The checks and choices of [seal] around the library's two calls: [layoutOf] the recording
     * as it is, and [sealWith] the chosen mode, key, identifier, time, counter and chunk length. */
    private fun <T> sealing(
        seed: ByteArray?,
        circleKey: ByteArray?,
        replaceSeal: Boolean,
        createdUnix: Long,
        counter: Long,
        layoutOf: (Trust) -> Report,
        sealWith: (SealMode, ByteArray, UInt, ULong, UInt, UInt) -> T,
    ): T {
        require((seed == null) != (circleKey == null)) { "seal: give either seed or circleKey, not both or neither" }
        val layout = layoutOf(Trust())
        require(replaceSeal || layout.check == SealCheck.ABSENT) {
            "seal: the recording is already sealed; pass replaceSeal = true to replace its seal"
        }
        val created = checkU64(createdUnix, "createdUnix")
        val n = checkU32(counter, "counter")
        return if (seed != null) {
            sealWith(SealMode.PUBLIC, seed, publicKeyId(publicKey(seed)), created, n, layout.sampleRate)
        } else {
            sealWith(SealMode.CIRCLE, circleKey!!, circleKeyId(circleKey), created, n, layout.sampleRate)
        }
    }

    /** [verify] with the library's call [verifyWith] for each trust it tries. */
    private fun verifying(
        circleKeys: List<ByteArray>,
        pinnedPublicKeys: List<ByteArray>,
        contact: Contact?,
        verifyWith: (Trust) -> Report,
    ): Verification {
        val circles = circleKeys.map { it to circleKeyId(it) }
        val speakers = pinnedPublicKeys.map { it to publicKeyId(it) }
        fun trust(circle: Pair<ByteArray, UInt>?, speaker: ByteArray?) =
            Trust(circleKey = circle?.first, circleKeyId = circle?.second ?: 0u, pinnedPublicKey = speaker)

        var report = verifyWith(trust(circles.firstOrNull(), speakers.firstOrNull()?.first))
        val id = report.keyId
        if (report.check != SealCheck.VALID && id != null) {
            // Another key may be the one the seal names by its identifier. A key is tried only
            // under its own identifier: one the listener does not hold stays an unknown key.
            val retry = when (report.mode) {
                "circle" -> circles.firstOrNull { it.second == id }?.takeIf { it !== circles.firstOrNull() }
                    ?.let { trust(it, null) }
                "public" -> speakers.firstOrNull { it.second == id }?.takeIf { it !== speakers.firstOrNull() }
                    ?.let { trust(null, it.first) }
                else -> null
            }
            if (retry != null) report = verifyWith(retry)
        }
        return Verification(report, decide(report.check, contact), modifiedRanges(report))
    }

    private fun modifiedRanges(report: Report): List<TimeRange> {
        val frames = report.chunkFrames?.toLong() ?: return emptyList()
        val rate = report.sampleRate.toDouble()
        val total = report.nFrames.toLong()
        val ranges = ArrayList<TimeRange>()
        var start = -1L
        var end = -1L
        for (chunk in report.modifiedChunks.map { it.toLong() }.sorted()) {
            val from = chunk * frames
            val to = minOf(from + frames, total)
            if (from != end) {
                if (start >= 0) ranges.add(TimeRange(start / rate, end / rate))
                start = from
            }
            end = to
        }
        if (start >= 0) ranges.add(TimeRange(start / rate, end / rate))
        return ranges
    }
}

// The safe API over the generated one, for Kotlin and Java alike: sealing with the tool's
// defaults, verifying against the keys a listener holds, and the verdict with the stretches of
// audio that changed. Everything here is a client of the generated functions.
package dev.orsena

import dev.orsena.ext.CircleKey
import dev.orsena.ext.ContactKey
import dev.orsena.ext.KeyFile
import dev.orsena.ext.KeyKind
import dev.orsena.ext.Keys
import dev.orsena.ext.Piece
import dev.orsena.ext.StepStatus
import dev.orsena.ext.chunkDigests
import dev.orsena.ext.verifyStep
import dev.orsena.ext.verifyWith
import kotlinx.coroutines.Dispatchers
import kotlinx.coroutines.withContext
import java.io.File
import java.io.IOException
import java.nio.file.Files
import java.nio.file.Path

/** A stretch of a recording, in seconds from its start, end excluded, rounded to the millisecond
 * as the tool shows it (0 when the file declares no sample rate). */
data class TimeRange(val startSeconds: Double, val endSeconds: Double)

/**
 * What verifying a recording found: the library's [report], the [verdict] an app shows for it,
 * the [modifiedRanges] of audio that changed after sealing, adjacent chunks merged, and whom it
 * comes from: [contact], the contact it is judged as coming from (whose key made the seal, else
 * the one claimed); [sealedBy], the contacts whose keys could have made it; [refutedClaim], the
 * claimed contact when a trusted key of someone else made the seal.
 */
data class Verification @JvmOverloads constructor(
    val report: Report,
    val verdict: Verdict,
    val modifiedRanges: List<TimeRange>,
    val contact: String? = null,
    val sealedBy: List<String> = emptyList(),
    val refutedClaim: String? = null,
)

/** Trust in one circle: its key, under the identifier a seal made with the tool's defaults carries. */
@Throws(OrsenaException::class)
fun Trust.Companion.forCircle(key: ByteArray): Trust = Trust(circleKey = key, circleKeyId = circleKeyId(key))

/** Trust in one speaker, whose public key the listener pinned. */
fun Trust.Companion.forSpeaker(publicKey: ByteArray): Trust = Trust(pinnedPublicKey = publicKey)

/** Signs a message with an Ed25519 seed that stays where it is kept (a platform keystore, a
 * token, an agent): the 64-byte signature. */
fun interface Signer {
    @Throws(Exception::class)
    fun sign(message: ByteArray): ByteArray
}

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

    /**
     * Seals a WAV recording in public mode for the speaker whose Ed25519 public key is
     * [publicKey], with a seed that never enters this process: [signer] is asked once to sign the
     * manifest, and the library checks its signature against [publicKey] before it seals. The
     * sealed bytes are those [seal] with the seed gives; defaults and refusals as [seal]. A
     * signature that does not verify raises [OrsenaException.InvalidArgument].
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class)
    fun sealWithSigner(
        wav: ByteArray,
        publicKey: ByteArray,
        signer: Signer,
        replaceSeal: Boolean = false,
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
    ): ByteArray {
        val layout = verifyWav(wav, Trust())
        require(replaceSeal || layout.check == SealCheck.ABSENT) {
            "seal: the recording is already sealed; pass replaceSeal = true to replace its seal"
        }
        val created = checkU64(createdUnix, "createdUnix")
        val n = checkU32(counter, "counter")
        val message = library { dev.orsena.ext.sealMessage(wav, publicKey, created, n, layout.sampleRate) }
        val signature = signer.sign(message)
        return library {
            dev.orsena.ext.sealWithSignature(wav, publicKey, created, n, layout.sampleRate, signature)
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
     * and every one of their [contacts], and judges it as the tool does: for the [contact]
     * options given (none: an unknown speaker), the contact whose key made the seal, and the one
     * it is [claimed] to come from. The library chooses the key, in one pass over the audio.
     * [seal], the bytes of a detached seal (`orsena seal --detached`), is checked in place of any
     * seal the recording carries, so a copy an editor re-saved, dropping the seal, is still checked.
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class)
    fun verify(
        wav: ByteArray,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
        contacts: List<ContactKey> = emptyList(),
        claimed: String? = null,
        circleKeysWithIds: List<CircleKey> = emptyList(),
        seal: ByteArray? = null,
    ): Verification = verifying(circleKeys, pinnedPublicKeys, contact, contacts, claimed, circleKeysWithIds) {
        if (seal != null) dev.orsena.ext.verifyDetached(wav, seal, it) else verifyWith(wav, it)
    }

    /**
     * [verify] of the recording in [file], read in pieces (its chunk headers and seal on the heap,
     * its audio a few megabytes at a time into the library's memory), never whole: a recording of
     * any length the format allows is checked with little memory. Raises
     * [java.nio.file.NoSuchFileException] if there is no such file,
     * [java.nio.file.AccessDeniedException] if it cannot be read, [java.nio.file.FileSystemException]
     * if it is a folder or another file that is not a regular one, and [FileChangedException] if
     * its size, identity or time of change differ while it is read or, where the system grants a
     * read lease (a file of one's own, on a local file system), if another program has it open
     * for writing or opens it for writing meanwhile. Without a lease, a change through a shared
     * memory mapping, which keeps the size and the times, is not seen.
     */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class, IOException::class)
    fun verifyFile(
        file: File,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
        contacts: List<ContactKey> = emptyList(),
        claimed: String? = null,
        circleKeysWithIds: List<CircleKey> = emptyList(),
    ): Verification = FileContents.open(file).use { contents ->
        verifying(circleKeys, pinnedPublicKeys, contact, contacts, claimed, circleKeysWithIds) { keys ->
            inPieces(contents, keys)
        }
    }

    /** The library's verification of [contents] in pieces (its chunk headers, its seal, its audio
     * a few megabytes at a time), never whole, so a recording of any length the format allows is
     * checked with the memory of its digests. */
    private fun inPieces(contents: FileContents, keys: Keys): dev.orsena.ext.Verification {
        val size = contents.size.toULong()
        val pieces = arrayListOf(Piece(0u, contents.read(0, minOf(contents.size, HEAD).toInt())))
        var digests = ByteArray(0)
        while (true) {
            val step = verifyStep(size, pieces, digests, keys)
            when (step.status) {
                StepStatus.NEED_BYTES -> pieces.add(
                    Piece(step.needOffset, contents.read(step.needOffset.toLong(), step.needLen.toInt())))
                StepStatus.NEED_DIGESTS -> {
                    val chunk = step.chunkSize.toLong()
                    val per = maxOf(1L, AUDIO_PIECE / chunk)
                    val out = java.io.ByteArrayOutputStream((step.audioChunks.toLong() * 32).toInt())
                    var first = 0L
                    // Each piece is read into the library's buffer of the one before.
                    ReusedBuffer().use { reuse ->
                        while (first < step.audioChunks.toLong()) {
                            val at = first * chunk
                            val length = minOf(per * chunk, step.audioLen.toLong() - at)
                            val part = contents.range(step.audioOffset.toLong() + at, length)
                            out.write(withByteSource(part, reuse) { chunkDigests(it, step.chunkSize, first.toULong()) })
                            first += per
                        }
                    }
                    digests = out.toByteArray()
                }
                StepStatus.DONE -> {
                    contents.checkUnchanged()
                    return step.verification ?: throw InternalException("a finished step without its outcome")
                }
                StepStatus.BAD_DIGESTS -> throw InternalException("the library took the digests for another file's")
            }
        }
    }

    private const val HEAD = 64L * 1024
    // As the Python package's: 16 one-second chunks of 48 kHz stereo for the multi-lane kernel,
    // small enough to stay in the caches between its read and its hashing, and a small process.
    private const val AUDIO_PIECE = 3L * 1024 * 1024

    /** [verifyFile] of the file at [path]. */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class, IOException::class)
    fun verifyFile(
        path: Path,
        circleKeys: List<ByteArray> = emptyList(),
        pinnedPublicKeys: List<ByteArray> = emptyList(),
        contact: Contact? = null,
        contacts: List<ContactKey> = emptyList(),
        claimed: String? = null,
        circleKeysWithIds: List<CircleKey> = emptyList(),
    ): Verification = verifyFile(path.toFile(), circleKeys, pinnedPublicKeys, contact, contacts, claimed, circleKeysWithIds)

    /**
     * The key in [bytes], the contents of a key file such as `orsena keygen` writes, which must
     * hold a key of [kind]: a typed file of another kind is refused, naming both. Files of the
     * older forms (32 raw bytes, or 64 hex digits) are read as [kind]. The message of a refusal
     * never quotes the file.
     */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun readKeyFile(bytes: ByteArray, kind: KeyKind): KeyFile = library { dev.orsena.ext.readKeyFile(bytes, kind) }

    /** [readKeyFile] of the file at [path], of which the first 257 bytes are read, as the tool
     * reads one: more than a key file holds tells it from anything longer. */
    @JvmStatic
    @Throws(OrsenaException::class, IOException::class)
    fun readKey(path: Path, kind: KeyKind): KeyFile {
        val bytes = Files.newInputStream(path).use { it.readNBytes(257) }
        try {
            return readKeyFile(bytes, kind)
        } finally {
            bytes.fill(0)
        }
    }

    /** The text of a key file of [kind] holding the 32-byte [key], as `orsena keygen` writes it. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun keyFileText(kind: KeyKind, key: ByteArray): String = library { dev.orsena.ext.keyFileText(kind, key) }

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

    /** [call] with orsena_ext's errors thrown as the contract's [OrsenaException], with the same
     * variant and reason, so that one catch takes both interfaces'. */
    private inline fun <T> library(call: () -> T): T = try {
        call()
    } catch (e: dev.orsena.ext.OrsenaException.InvalidArgument) {
        throw OrsenaException.InvalidArgument(e.reason)
    } catch (e: dev.orsena.ext.OrsenaException.File) {
        throw OrsenaException.File(e.reason)
    }

    /** [verify] through the library's one call [verifyWith], which chooses among the keys and
     * judges the file as the tool does; its report and verdict are given as the contract's types. */
    private fun verifying(
        circleKeys: List<ByteArray>,
        pinnedPublicKeys: List<ByteArray>,
        contact: Contact?,
        contacts: List<ContactKey>,
        claimed: String?,
        circleKeysWithIds: List<CircleKey>,
        verifyWith: (Keys) -> dev.orsena.ext.Verification,
    ): Verification {
        val keys = Keys(
            circleKeys = circleKeys.map { CircleKey(it, circleKeyId(it)) } + circleKeysWithIds,
            pinnedPublicKeys = pinnedPublicKeys,
            contacts = contacts,
            alwaysSeals = contact?.alwaysSeals ?: false,
            strict = contact?.strict ?: false,
            claimed = claimed,
        )
        val v = library { verifyWith(keys) }
        val r = v.report
        val report = Report(
            checkOf(r.check), r.reason, r.mode, r.keyId, r.createdUnix, r.counter,
            r.sampleRate, r.channels, r.nFrames, r.chunkFrames, r.nChunks, r.authenticated,
            r.authenticatorValid, r.contentMatches, r.modifiedChunks, r.embeddedPublicKey,
        )
        val ranges = v.modifiedRanges.map { m ->
            TimeRange(
                startSeconds = (m.startMs?.toLong() ?: 0L) / 1000.0,
                endSeconds = (m.endMs?.toLong() ?: 0L) / 1000.0,
            )
        }
        return Verification(report, verdictOf(v.verdict), ranges, v.contact, v.sealedBy, v.refutedClaim)
    }

    // The two interfaces' enumerations, variant by variant: by name, a shrinker that renames
    // them (ProGuard, R8) would break the mapping.
    private fun checkOf(c: dev.orsena.ext.SealCheck): SealCheck = when (c) {
        dev.orsena.ext.SealCheck.VALID -> SealCheck.VALID
        dev.orsena.ext.SealCheck.INVALID -> SealCheck.INVALID
        dev.orsena.ext.SealCheck.UNKNOWN_KEY -> SealCheck.UNKNOWN_KEY
        dev.orsena.ext.SealCheck.ABSENT -> SealCheck.ABSENT
    }

    private fun verdictOf(v: dev.orsena.ext.Verdict): Verdict = when (v) {
        dev.orsena.ext.Verdict.VERIFIED -> Verdict.VERIFIED
        dev.orsena.ext.Verdict.UNSEALED -> Verdict.UNSEALED
        dev.orsena.ext.Verdict.WARNING -> Verdict.WARNING
        dev.orsena.ext.Verdict.ALERT -> Verdict.ALERT
    }
}

// The safe API over the generated one, for Kotlin and Java alike: sealing with the tool's
// defaults, verifying against the keys a listener holds, and the verdict with the stretches of
// audio that changed. Everything here is a client of the generated functions.
package dev.orsena

import dev.orsena.ext.CircleKey
import dev.orsena.ext.ContactKey
import dev.orsena.ext.ContactLine
import dev.orsena.ext.KeyFile
import dev.orsena.ext.KeyKind
import dev.orsena.ext.Keys
import dev.orsena.ext.Piece
import dev.orsena.ext.SealStatus
import dev.orsena.ext.SealStep
import dev.orsena.ext.SealWith
import dev.orsena.ext.StepStatus
import dev.orsena.ext.chunkDigests
import dev.orsena.ext.sealStep
import dev.orsena.ext.verifyStep
import dev.orsena.ext.verifyWith
import kotlinx.coroutines.Dispatchers
import kotlinx.coroutines.withContext
import java.io.File
import java.io.IOException
import java.nio.ByteBuffer
import java.nio.file.Files
import java.nio.file.Path

/**
 * A recording that already carries a seal, which sealing again would replace (perhaps another
 * speaker's): pass `replaceSeal = true` to replace it. [mode] (`"circle"` or `"public"`) and
 * [keyId] are those the seal declares, null when its manifest cannot be read; the message is
 * the library's words, as the tool shows them. An [IllegalArgumentException], as it always was.
 */
class AlreadySealedException(val mode: String?, val keyId: Long?, message: String) : IllegalArgumentException(message)

/** A run of consecutive chunks, [firstChunk] to [lastChunk], that changed after sealing, and the
 * stretch of the recording it covers, in seconds from its start, end excluded, rounded to the
 * millisecond as the tool shows it (null when the file declares no sample rate): the same shape
 * as Python's and TypeScript's modified ranges. */
data class TimeRange(val firstChunk: Long, val lastChunk: Long, val startSeconds: Double?, val endSeconds: Double?)

/**
 * That the recording verified is an excerpt (`orsena cut`), checked against the seal of the
 * recording it was cut from, and where it lies in that recording: chunks [firstChunk] to
 * [firstChunk] + [nChunks] - 1 of [ofChunks], from [startSeconds] to [endSeconds] of
 * [ofSeconds] (null without a sample rate), and [modifiedRanges], the stretches that changed, in
 * the original's times. The numbers are null, and there are no ranges, when its proof does not
 * say where it lies (the verification then says why).
 */
data class Excerpt(
    val firstChunk: Long?,
    val nChunks: Long?,
    val ofChunks: Long?,
    val startSeconds: Double?,
    val endSeconds: Double?,
    val ofSeconds: Double?,
    val modifiedRanges: List<TimeRange>,
)

/**
 * What verifying a recording found: the library's [report], the [verdict] an app shows for it,
 * the [modifiedRanges] of audio that changed after sealing, adjacent chunks merged, and whom it
 * comes from: [contact], the contact it is judged as coming from (whose key made the seal, else
 * the one claimed); [sealedBy], the contacts whose keys could have made it; [refutedClaim], the
 * claimed contact when a trusted key of someone else made the seal; [excerpt], for an excerpt of
 * a sealed recording, where it lies in it.
 */
data class Verification @JvmOverloads constructor(
    val report: Report,
    val verdict: Verdict,
    val modifiedRanges: List<TimeRange>,
    val contact: String? = null,
    val sealedBy: List<String> = emptyList(),
    val refutedClaim: String? = null,
    val excerpt: Excerpt? = null,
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
     * or the [circleKey] (circle mode), exactly one of them; the key's recommended identifier
     * unless [keyId] (circle mode only); [createdUnix] now; one-second chunks unless
     * [chunkFrames]. The defaults and the refusal are the library's (`orsena_ext`'s `sealWith`).
     * A recording that is already sealed is refused ([AlreadySealedException], naming its seal)
     * unless [replaceSeal].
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
        keyId: Long? = null,
        chunkFrames: Long? = null,
    ): ByteArray {
        val how = sealingWith(seed, circleKey, replaceSeal, createdUnix, counter, keyId, chunkFrames)
        // Its head first, so that a sealed recording is refused naming its seal.
        plan(wav.size.toLong(), how) { at, n -> java.util.Arrays.copyOfRange(wav, at.toInt(), at.toInt() + n) }
        return sealLibrary(how) { dev.orsena.ext.sealWith(wav, how) }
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
        // The library's plan, as for a seed (one never used: the signer signs), for its refusal
        // of a sealed recording and its chunk.
        val created = checkU64(createdUnix, "createdUnix")
        val n = checkU32(counter, "counter")
        val (layout, _) = plan(wav.size.toLong(), SealWith(dev.orsena.ext.SealMode.PUBLIC, ByteArray(32),
            null, created, n, null, replaceSeal)) { at, len -> java.util.Arrays.copyOfRange(wav, at.toInt(), at.toInt() + len) }
        val message = library { dev.orsena.ext.sealMessage(wav, publicKey, created, n, layout.chunkFrames) }
        val signature = signer.sign(message)
        return library {
            dev.orsena.ext.sealWithSignature(wav, publicKey, created, n, layout.chunkFrames, signature)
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
                StepStatus.NEED_DIGESTS ->
                    digests = audioDigests(contents, step.chunkSize, step.audioChunks, step.audioOffset,
                                           step.audioLen, step.firstIndex)
                StepStatus.DONE -> {
                    contents.checkUnchanged()
                    return step.verification ?: throw InternalException("a finished step without its outcome")
                }
                StepStatus.BAD_DIGESTS -> throw InternalException("the library took the digests for another file's")
            }
        }
    }

    /** The digests of the audio, [audioLen] bytes at [audioOffset] in chunks of [chunkSize],
     * read a few megabytes at a time into the library's memory and hashed there. */
    private fun audioDigests(contents: FileContents, chunkSize: ULong, audioChunks: ULong, audioOffset: ULong,
                             audioLen: ULong, firstIndex: ULong = 0uL): ByteArray {
        val chunk = chunkSize.toLong()
        // Whole groups of the chunks the library hashes side by side, as it counts them.
        val per = library { dev.orsena.ext.pieceChunks(chunkSize, AUDIO_PIECE.toULong()) }.toLong()
        // The digests' one array, filled in place (a stream's copy of them doubled the heap
        // they took).
        val out = ByteArray((audioChunks.toLong() * 32).toInt())
        var filled = 0
        var first = 0L
        // Each piece is read into the library's buffer of the one before: a buffer mapped afresh
        // for each call faulted in every page of the recording.
        ReusedBuffer().use { reuse ->
            while (first < audioChunks.toLong()) {
                val at = first * chunk
                val length = minOf(per * chunk, audioLen.toLong() - at)
                val part = contents.range(audioOffset.toLong() + at, length)
                // Each piece's digests go straight into their place in the one array.
                filled += library { intoArray(part, reuse, out, filled) { chunkDigests(it, chunkSize, firstIndex + first.toULong()) } }
                first += per
            }
        }
        if (filled != out.size) throw InternalException("the library gave ${filled / 32} digests for ${out.size / 32} chunks")
        return out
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

    /** [readKeyFile] of the file at [path], of which as many first bytes are read as the tool
     * reads (the library's `keyFileReadBytes`): more than a key file holds tells it from anything
     * longer. */
    @JvmStatic
    @Throws(OrsenaException::class, IOException::class)
    fun readKey(path: Path, kind: KeyKind): KeyFile {
        val bytes = Files.newInputStream(path).use { it.readNBytes(dev.orsena.ext.keyFileReadBytes().toInt()) }
        try {
            return readKeyFile(bytes, kind)
        } finally {
            java.util.Arrays.fill(bytes, 0)
        }
    }

    /**
     * The contacts of a contacts file, as `orsena verify` reads them (the library's reader), from
     * the file's bytes: a line that is no contact, a name given twice or a speaker's key under two
     * names throws [OrsenaException.InvalidArgument] in the tool's words, naming the line. A
     * circle's [ContactLine.keyFile] is as its line names it, relative to the contacts file's
     * folder; [contactKeys] reads the circles' keys.
     */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun readContacts(bytes: ByteArray): List<ContactLine> = library { dev.orsena.ext.readContacts(bytes) }

    /** [readContacts] of the text of a contacts file. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun readContacts(text: String): List<ContactLine> = readContacts(text.toByteArray())

    /** [readContacts] of the contacts file at [path], read whole (a contacts file holds at most
     * 1 MiB). Its owner and mode are not judged here; `orsena` refuses a file others can change. */
    @JvmStatic
    @Throws(OrsenaException::class, IOException::class)
    fun readContacts(path: Path): List<ContactLine> =
        // One byte past the largest contacts file, which the library refuses.
        readContacts(Files.newInputStream(path).use { it.readNBytes(dev.orsena.ext.contactsReadBytes().toInt()) })

    /** [readContacts] of the contacts file [file]. */
    @JvmStatic
    @Throws(OrsenaException::class, IOException::class)
    fun readContacts(file: File): List<ContactLine> = readContacts(file.toPath())

    /** The line of a contacts file (without its line feed) that holds [contact], which
     * [readContacts] and the tool read back as the same contact; a contact no line can hold throws
     * [OrsenaException.InvalidArgument] in the words the reader would refuse its line with. */
    @JvmStatic
    @Throws(OrsenaException::class)
    fun contactsLine(contact: ContactLine): String = library { dev.orsena.ext.contactLine(contact) }

    /**
     * [contacts] as [verify] takes them: a speaker with its public key, a circle with the key of
     * its key file, read ([readKey]) relative to [folder], the contacts file's folder, as the tool
     * reads it. A key file that cannot be read throws [OrsenaException.InvalidArgument] or the
     * [IOException], naming the file and the contact.
     */
    @JvmStatic
    @Throws(OrsenaException::class, IOException::class)
    fun contactKeys(contacts: List<ContactLine>, folder: Path): List<ContactKey> = contacts.map { c ->
        val file = c.keyFile
        if (c.kind != KeyKind.CIRCLE_KEY || file == null) {
            ContactKey(c.name, publicKey = c.publicKey, alwaysSeals = c.alwaysSeals, strict = c.strict)
        } else {
            val path = folder.resolve(file)
            val key = try {
                readKey(path, KeyKind.CIRCLE_KEY).key
            } catch (e: OrsenaException.InvalidArgument) {
                throw OrsenaException.InvalidArgument("$path: ${e.reason} (the key file of the contact ${c.name})")
            } catch (e: IOException) {
                throw IOException("$path: ${e.message} (the key file of the contact ${c.name})", e)
            }
            ContactKey(c.name, circleKey = key, keyId = c.keyId, alwaysSeals = c.alwaysSeals, strict = c.strict)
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
     * once its process is gone. The recording is sealed in pieces (`orsena_ext`'s `sealStep`):
     * its chunk headers read onto the heap, its audio hashed a few megabytes at a time in the
     * library's memory, and the sealed file written from the pieces the library gives, the audio
     * copied from [input] by the file system; no buffer ever holds the recording, so any length
     * the format allows (4 GiB) is sealed. [input] raises what [verifyFile] raises for its file; a
     * missing folder for [output] raises [java.nio.file.NoSuchFileException].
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
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
        keyId: Long? = null,
        chunkFrames: Long? = null,
    ) {
        val how = sealingWith(seed, circleKey, replaceSeal, createdUnix, counter, keyId, chunkFrames)
        FileContents.open(input).use { contents ->
            val (plan, pieces) = plan(contents.size, how) { at, n -> contents.read(at, n) }
            val digests = audioDigests(contents, plan.chunkSize, plan.audioChunks, plan.audioOffset, plan.audioLen)
            val done = sealLibrary(how) { sealStep(contents.size.toULong(), pieces, digests, how) }
            if (done.status != SealStatus.DONE) throw InternalException("sealing in pieces ended in ${done.status}")
            writeWhole(output, contents.permissions, overwrite) { channel ->
                for (piece in done.pieces) {
                    val from = piece.copyFrom
                    if (from == null) {
                        val bytes = ByteBuffer.wrap(piece.bytes)
                        var at = piece.at.toLong()
                        while (bytes.hasRemaining()) at += channel.write(bytes, at)
                    } else {
                        contents.copyTo(channel, from.toLong(), piece.len.toLong(), piece.at.toLong())
                    }
                }
                contents.checkUnchanged()
            }
        }
    }

    /** [sealFile] of the file at [input] into [output]. */
    @JvmStatic
    @JvmOverloads
    @Throws(OrsenaException::class, IOException::class)
    fun sealFile(
        input: Path,
        output: Path,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
        overwrite: Boolean = false,
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
        keyId: Long? = null,
        chunkFrames: Long? = null,
    ): Unit = sealFile(input.toFile(), output.toFile(), seed, circleKey, replaceSeal, overwrite, createdUnix,
        counter, keyId, chunkFrames)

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
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
        keyId: Long? = null,
        chunkFrames: Long? = null,
    ): ByteArray = withContext(Dispatchers.IO) {
        seal(wav, seed, circleKey, replaceSeal, createdUnix, counter, keyId, chunkFrames)
    }

    /** [sealFile] off the caller's thread, as [verifySuspending]. */
    suspend fun sealFileSuspending(
        input: File,
        output: File,
        seed: ByteArray? = null,
        circleKey: ByteArray? = null,
        replaceSeal: Boolean = false,
        overwrite: Boolean = false,
        createdUnix: Long = System.currentTimeMillis() / 1000,
        counter: Long = 0,
        keyId: Long? = null,
        chunkFrames: Long? = null,
    ): Unit = withContext(Dispatchers.IO) {
        sealFile(input, output, seed, circleKey, replaceSeal, overwrite, createdUnix, counter, keyId, chunkFrames)
    }

    /** How to seal, as the library takes it: what is not given is left to its defaults, the
     * tool's. */
    private fun sealingWith(
        seed: ByteArray?,
        circleKey: ByteArray?,
        replaceSeal: Boolean,
        createdUnix: Long,
        counter: Long,
        keyId: Long?,
        chunkFrames: Long?,
    ): SealWith {
        require((seed == null) != (circleKey == null)) { "seal: give either seed or circleKey, not both or neither" }
        require(seed == null || keyId == null) {
            "seal: keyId goes with circleKey only; a public seal declares the key id of its public key"
        }
        return SealWith(
            mode = if (seed != null) dev.orsena.ext.SealMode.PUBLIC else dev.orsena.ext.SealMode.CIRCLE,
            key = seed ?: circleKey!!,
            keyId = keyId?.let { checkU32(it, "keyId") },
            createdUnix = checkU64(createdUnix, "createdUnix"),
            counter = checkU32(counter, "counter"),
            chunkFrames = chunkFrames?.let { checkU32(it, "chunkFrames") },
            replace = replaceSeal,
        )
    }

    /** The library's first steps of sealing in pieces: the chunk headers read through [read] as
     * asked for, until it knows where the audio is; a sealed recording refused unless replaced. */
    private fun plan(size: Long, how: SealWith, read: (Long, Int) -> ByteArray): Pair<SealStep, List<Piece>> {
        val pieces = arrayListOf(Piece(0u, read(0, minOf(size, HEAD).toInt())))
        while (true) {
            val step = sealLibrary(how) { sealStep(size.toULong(), pieces, ByteArray(0), how) }
            when (step.status) {
                SealStatus.NEED_BYTES -> pieces.add(Piece(step.needOffset, read(step.needOffset.toLong(), step.needLen.toInt())))
                SealStatus.ALREADY_SEALED -> {
                    val seal = step.existing ?: throw InternalException("a refusal without the seal refused")
                    throw AlreadySealedException(seal.mode, seal.keyId?.toLong(), seal.text + "; pass replaceSeal = true to replace it")
                }
                SealStatus.NEED_DIGESTS -> return step to pieces
                else -> throw InternalException("sealing in pieces began with ${step.status}")
            }
        }
    }

    /** [library], the key named as the caller gave it. */
    private inline fun <T> sealLibrary(how: SealWith, call: () -> T): T = try {
        library(call)
    } catch (e: OrsenaException.InvalidArgument) {
        val name = if (how.mode == dev.orsena.ext.SealMode.PUBLIC) "seed" else "circleKey"
        throw if (e.reason.startsWith("seal.key ")) OrsenaException.InvalidArgument(name + e.reason.removePrefix("seal.key")) else e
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
        val timed = { list: List<dev.orsena.ext.ModifiedRange> ->
            list.map { m ->
                TimeRange(
                    firstChunk = m.firstChunk.toLong(),
                    lastChunk = m.lastChunk.toLong(),
                    startSeconds = m.startMs?.let { it.toLong() / 1000.0 },
                    endSeconds = m.endMs?.let { it.toLong() / 1000.0 },
                )
            }
        }
        val seconds = { ms: ULong? -> ms?.let { it.toLong() / 1000.0 } }
        val excerpt = v.excerpt?.let { e ->
            Excerpt(
                e.place?.firstChunk?.toLong(), e.place?.nChunks?.toLong(), e.place?.ofChunks?.toLong(),
                seconds(e.startMs), seconds(e.endMs), seconds(e.ofMs), timed(e.modifiedRanges),
            )
        }
        return Verification(
            report, verdictOf(v.verdict), timed(v.modifiedRanges), v.contact, v.sealedBy, v.refutedClaim, excerpt,
        )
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

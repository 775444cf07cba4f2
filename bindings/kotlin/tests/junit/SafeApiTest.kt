// The safe API (Orsena, Trust.forCircle/forSpeaker, the suspending variants) and the overloads
// Java callers get for unsigned arguments.
package dev.orsena.tests

import dev.orsena.Contact
import dev.orsena.JavaCallers
import dev.orsena.Orsena
import dev.orsena.OrsenaException
import dev.orsena.SealCheck
import dev.orsena.SealMode
import dev.orsena.TimeRange
import dev.orsena.Trust
import dev.orsena.Verdict
import dev.orsena.circleKeyId
import dev.orsena.forCircle
import dev.orsena.forSpeaker
import dev.orsena.publicKey
import dev.orsena.publicKeyId
import dev.orsena.sealWav
import dev.orsena.verifyWav
import dev.orsena.ext.CircleKey
import dev.orsena.ext.ContactKey
import dev.orsena.ext.KeyKind
import kotlinx.coroutines.Dispatchers
import kotlinx.coroutines.cancelAndJoin
import kotlinx.coroutines.launch
import kotlinx.coroutines.runBlocking
import org.junit.jupiter.api.Test
import org.junit.jupiter.api.io.TempDir
import java.io.File

private val OTHER_KEY = ByteArray(32) { (0x90 + it).toByte() }

class SafeApiTest {
    @Test
    fun `the library chooses among keys of one id, and names the contact who sealed`() {
        // Sealed by OTHER_KEY under id 7; CIRCLE_KEY answers to 7 too and comes first.
        val sealed = sealWav(makeWav(), SealMode.CIRCLE, OTHER_KEY, 7u, 1766052000uL, 0u, RATE.toUInt())
        val both = listOf(CircleKey(CIRCLE_KEY, 7u), CircleKey(OTHER_KEY, 7u))
        expectEqual(Verdict.VERIFIED, Orsena.verify(sealed, circleKeysWithIds = both).verdict)
        expectEqual(Verdict.ALERT, Orsena.verify(sealed, circleKeysWithIds = both.take(1)).verdict)

        val public = Orsena.sealPublic(makeWav(), SEED)
        val alice = ContactKey(name = "Alice", publicKey = publicKey(SEED), alwaysSeals = true)
        val bob = ContactKey(name = "Bob", publicKey = publicKey(OTHER_KEY))
        val byAlice = Orsena.verify(public, contacts = listOf(alice, bob))
        expectEqual(listOf<Any?>(Verdict.VERIFIED, "Alice", null), listOf(byAlice.verdict, byAlice.contact, byAlice.refutedClaim))
        val claimedBob = Orsena.verify(public, contacts = listOf(alice, bob), claimed = "Bob")
        expectEqual(listOf<Any?>(Verdict.UNSEALED, "Alice", "Bob"),
            listOf(claimedBob.verdict, claimedBob.contact, claimedBob.refutedClaim))
        val refused = runCatching { Orsena.verify(public, contacts = listOf(alice, alice)) }.exceptionOrNull()
        expect(refused is OrsenaException.InvalidArgument) { "two contacts of one name: $refused" }
    }

    @Test
    fun `key files are read and written by the library`(@TempDir dir: File) {
        val text = Orsena.keyFileText(KeyKind.CIRCLE_KEY, CIRCLE_KEY)
        val file = File(dir, "family.key").apply { writeText(text) }
        val key = Orsena.readKey(file.toPath(), KeyKind.CIRCLE_KEY)
        expect(key.key.contentEquals(CIRCLE_KEY) && key.typed) { "the key read back" }
        expectEqual(circleKeyId(CIRCLE_KEY), key.keyId)
        val wrong = runCatching { Orsena.readKeyFile(text.toByteArray(), KeyKind.SPEAKER_SEED) }.exceptionOrNull()
        expect(wrong is OrsenaException.InvalidArgument && "circle key" in wrong.message!! &&
            "speaker seed" in wrong.message!!) { "another kind: $wrong" }
        val sealed = Orsena.sealCircle(makeWav(), CIRCLE_KEY)
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(File(dir, "s.wav").apply { writeBytes(sealed) }.toPath(),
            circleKeys = listOf(key.key)).verdict)
    }

    @Test
    fun `seal takes the tool's defaults, and verify finds the key the seal names`() {
        val wav = makeWav()
        val before = System.currentTimeMillis() / 1000
        val cases = listOf(
            Triple(Orsena.sealPublic(wav, SEED), emptyList<ByteArray>(), listOf(publicKey(OTHER_KEY), publicKey(SEED))),
            Triple(Orsena.sealCircle(wav, CIRCLE_KEY), listOf(OTHER_KEY, CIRCLE_KEY), emptyList()),
            Triple(Orsena.sealCircle(wav, CIRCLE_KEY), listOf(CIRCLE_KEY), listOf(publicKey(SEED))))
        for ((sealed, circles, speakers) in cases) {
            val v = Orsena.verify(sealed, circles, speakers)
            expectEqual(listOf<Any?>(SealCheck.VALID, Verdict.VERIFIED, emptyList<TimeRange>()),
                listOf(v.report.check, v.verdict, v.modifiedRanges))
            val id = if (v.report.mode == "public") publicKeyId(publicKey(SEED)) else circleKeyId(CIRCLE_KEY)
            expectEqual(listOf<Any?>(id, RATE.toUInt(), 0u), listOf(v.report.keyId, v.report.chunkFrames, v.report.counter))
            expect(v.report.createdUnix!!.toLong() in before..before + 60) { "created ${v.report.createdUnix}" }
        }
    }

    @Test
    fun `a seal under a key the listener does not hold, or none, is not verified`() {
        val wav = makeWav()
        val sealed = Orsena.sealCircle(wav, CIRCLE_KEY)
        val alwaysSeals = Contact(alwaysSeals = true, strict = true)
        expectEqual(SealCheck.UNKNOWN_KEY, Orsena.verify(sealed, listOf(OTHER_KEY)).report.check)
        expectEqual(SealCheck.UNKNOWN_KEY, Orsena.verify(sealed).report.check)
        expectEqual(listOf(SealCheck.ABSENT, Verdict.ALERT),
            Orsena.verify(wav, listOf(CIRCLE_KEY), contact = alwaysSeals).let { listOf(it.report.check, it.verdict) })
    }

    @Test
    fun `modified chunks become time ranges, adjacent ones merged`() {
        val sealed = Orsena.sealCircle(makeWav(4 * RATE + RATE / 2), CIRCLE_KEY)
        val cases = listOf(
            listOf(RATE + 5) to listOf(TimeRange(1.0, 2.0)),
            listOf(RATE + 5, 2 * RATE + 9) to listOf(TimeRange(1.0, 3.0)),
            listOf(3, 4 * RATE + 1) to listOf(TimeRange(0.0, 1.0), TimeRange(4.0, 4.5)))
        for ((frames, ranges) in cases) {
            val edited = frames.fold(sealed) { wav, frame -> tamper(wav, frame) }
            val v = Orsena.verify(edited, listOf(CIRCLE_KEY))
            expectEqual(listOf<Any?>(SealCheck.INVALID, Verdict.ALERT, ranges), listOf(v.report.check, v.verdict, v.modifiedRanges))
        }
    }

    @Test
    fun `seal refuses a sealed recording unless told to replace its seal, and wrong key choices`() {
        val sealed = Orsena.sealPublic(makeWav(), SEED)
        val refused = listOf<Pair<() -> Any?, String>>(
            { Orsena.seal(sealed, circleKey = CIRCLE_KEY) } to "seal: the recording is already sealed; pass replaceSeal = true to replace its seal",
            { Orsena.seal(makeWav()) } to "seal: give either seed or circleKey, not both or neither",
            { Orsena.seal(makeWav(), seed = SEED, circleKey = CIRCLE_KEY) } to "seal: give either seed or circleKey, not both or neither",
            { Orsena.seal(makeWav(), seed = SEED, createdUnix = -1) } to "createdUnix: -1 is out of range (0 to 9223372036854775807)")
        for ((call, message) in refused) expectEqual(message, raises<IllegalArgumentException> { call() }.message)
        val resealed = Orsena.seal(sealed, circleKey = CIRCLE_KEY, replaceSeal = true)
        expectEqual(Verdict.VERIFIED, Orsena.verify(resealed, listOf(CIRCLE_KEY)).verdict)
    }

    @Test
    fun `files are sealed into place and verified`(@TempDir dir: File) {
        val input = File(dir, "in.wav").apply { writeBytes(makeWav()) }
        val output = File(dir, "out.wav").apply { writeText("an older file") }
        Orsena.sealFile(input, output, seed = SEED)
        expectEqual(setOf("in.wav", "out.wav"), dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, pinnedPublicKeys = listOf(publicKey(SEED))).verdict)
        // A refusal leaves the output as it was, and no temporary file.
        raises<IllegalArgumentException> { Orsena.sealFile(output, output, circleKey = CIRCLE_KEY) }
        expectEqual(setOf("in.wav", "out.wav"), dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, pinnedPublicKeys = listOf(publicKey(SEED))).verdict)
        raises<java.io.IOException> { Orsena.verifyFile(File(dir, "missing.wav")) }
    }

    @Test
    fun `verifyFile reads what a file holds, and names what is no recording file`(@TempDir dir: File) {
        val sealed = Orsena.sealCircle(makeWav(3 * RATE), CIRCLE_KEY)
        val found = listOf(
            sealed to listOf<Any?>(Verdict.VERIFIED, emptyList<TimeRange>()),
            tamper(sealed, RATE + 5) to listOf<Any?>(Verdict.ALERT, listOf(TimeRange(1.0, 2.0))))
        for ((bytes, expected) in found) {
            val v = Orsena.verifyFile(File(dir, "rec.wav").apply { writeBytes(bytes) }, listOf(OTHER_KEY, CIRCLE_KEY))
            expectEqual(expected, listOf(v.verdict, v.modifiedRanges))
        }

        // Permissions do not stop root, but a write-only attribute of the kernel's is refused to
        // every reader.
        val root = System.getProperty("user.name") == "root"
        val unreadable = if (root) File("/sys/bus/cpu/uevent") else File(dir, "locked.wav").apply {
            writeBytes(sealed)
            setReadable(false, false)
        }
        val refused = listOf<Triple<File, Class<out Exception>, String>>(
            Triple(File(dir, "missing.wav"), java.nio.file.NoSuchFileException::class.java, "$dir/missing.wav"),
            Triple(File(dir, "folder.wav").apply { mkdir() }, java.nio.file.FileSystemException::class.java,
                "$dir/folder.wav: not a regular file"),
            Triple(unreadable, java.nio.file.AccessDeniedException::class.java, unreadable.path),
            Triple(File(dir, "empty.wav").apply { createNewFile() }, OrsenaException.File::class.java, ""),
            // Sparse, past what one call's buffer takes: read in pieces all the same, and refused
            // for what it holds (no RIFF header), not for its size.
            Triple(File(dir, "huge.wav").apply { java.io.RandomAccessFile(this, "rw").use { it.setLength(1L shl 31) } },
                OrsenaException.File::class.java, ""))
        for ((file, type, message) in refused) {
            if (file === unreadable && !file.exists()) continue // no such attribute on this system
            val e = raises<Exception> { Orsena.verifyFile(file, listOf(CIRCLE_KEY)) }
            expectEqual(type, e.javaClass)
            if (message.isNotEmpty()) expectEqual(message, e.message)
        }
    }

    @Test
    fun `sealFile replaces its output only with the whole sealed file`(@TempDir dir: File) {
        val input = File(dir, "in.wav").apply { writeBytes(makeWav()) }
        val sealed = File(dir, "sealed.wav").apply { writeBytes(Orsena.sealPublic(makeWav(), SEED)) }
        val output = File(dir, "out.wav").apply { writeText("an older file") }
        val folder = File(dir, "taken.wav").apply { mkdir() }
        val failing = listOf<Pair<() -> Unit, Class<out Exception>>>(
            { Orsena.sealFile(input, File(dir, "missing/out.wav"), seed = SEED) } to java.nio.file.NoSuchFileException::class.java,
            { Orsena.sealFile(sealed, output, seed = SEED) } to IllegalArgumentException::class.java,
            { Orsena.sealFile(File(dir, "missing.wav"), output, seed = SEED) } to java.nio.file.NoSuchFileException::class.java,
            { Orsena.sealFile(output, output, seed = SEED) } to OrsenaException.File::class.java,
            // Sealed, written and synced, then the rename over a folder fails.
            { Orsena.sealFile(input, folder, seed = SEED) } to java.nio.file.FileSystemException::class.java)
        val files = setOf("in.wav", "sealed.wav", "out.wav", "taken.wav")
        for ((call, type) in failing) {
            expectEqual(type, raises<Exception> { call() }.javaClass)
            expectEqual(files, dir.list()!!.toSet())
            expectEqual("an older file", output.readText())
            expectEqual(0, folder.list()!!.size)
        }
        Orsena.sealFile(sealed, output, circleKey = CIRCLE_KEY, replaceSeal = true)
        expectEqual(files, dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, listOf(CIRCLE_KEY)).verdict)
    }

    @Test
    fun `named trusts verify what the defaults sealed`() {
        val wav = makeWav()
        expectEqual(SealCheck.VALID, verifyWav(Orsena.sealCircle(wav, CIRCLE_KEY), Trust.forCircle(CIRCLE_KEY)).check)
        expectEqual(SealCheck.VALID, verifyWav(Orsena.sealPublic(wav, SEED), Trust.forSpeaker(publicKey(SEED))).check)
        expectEqual(Trust.forCircle(CIRCLE_KEY), Orsena.trustForCircle(CIRCLE_KEY))
    }

    @Test
    fun `suspending variants run off the caller's thread, and a cancelled one leaves nothing`(@TempDir dir: File) = runBlocking {
        val wav = makeWav()
        val caller = Thread.currentThread()
        var ran: Thread? = null
        val sealed = kotlinx.coroutines.withContext(Dispatchers.Default) {
            Orsena.sealSuspending(wav, circleKey = CIRCLE_KEY).also { ran = Thread.currentThread() }
        }
        expect(ran !== caller) { "ran on the caller's thread" }
        expectEqual(Verdict.VERIFIED, Orsena.verifySuspending(sealed, listOf(CIRCLE_KEY)).verdict)
        val file = File(dir, "sealed.wav")
        Orsena.sealFileSuspending(File(dir, "in.wav").apply { writeBytes(wav) }, file, seed = SEED)
        expectEqual(Verdict.VERIFIED, Orsena.verifyFileSuspending(file, pinnedPublicKeys = listOf(publicKey(SEED))).verdict)

        // A call cannot be stopped inside the library: the cancelled coroutine ends when the call
        // does, which has released its buffers by then. Each would leak a whole copy of the
        // recording (19 MB), more than the heap's own growth from new threads and the JIT.
        val big = Orsena.sealCircle(makeWav(600 * RATE), CIRCLE_KEY)
        val before = heapInUse()
        repeat(10) {
            val job = launch(Dispatchers.Default) { Orsena.verifySuspending(big, listOf(CIRCLE_KEY)) }
            Thread.sleep(1)
            job.cancelAndJoin()
        }
        val grown = heapInUse() - before
        expect(grown < big.size) { "the heap grew by $grown bytes after cancelled verifications of ${big.size} bytes" }
    }

    @OptIn(JavaCallers::class)
    @Test
    fun `the overloads for Java check the range of each unsigned argument`() {
        val wav = makeWav(RATE)
        val refused = listOf<Pair<() -> Any?, String>>(
            { sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 4294967296L, 0L, 0L, 16000L) } to "keyId: 4294967296 is out of range (0 to 4294967295)",
            { sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, -1L, 0L, 0L, 16000L) } to "keyId: -1 is out of range (0 to 4294967295)",
            { sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 0L, -1L, 0L, 16000L) } to "createdUnix: -1 is out of range (0 to 9223372036854775807)",
            { sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 0L, 0L, 1L shl 32, 16000L) } to "counter: 4294967296 is out of range (0 to 4294967295)",
            { Trust(CIRCLE_KEY, -1L, null) } to "circleKeyId: -1 is out of range (0 to 4294967295)")
        for ((call, message) in refused) expectEqual(message, raises<IllegalArgumentException> { call() }.message)
        val sealed = sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 4294967295L, Long.MAX_VALUE, 4294967295L, 16000L)
        val report = verifyWav(sealed, Trust(CIRCLE_KEY, 4294967295L, null))
        expectEqual(listOf<Any?>(SealCheck.VALID, UInt.MAX_VALUE, Long.MAX_VALUE.toULong()),
            listOf(report.check, report.keyId, report.createdUnix))
    }
}

// The safe API (Orsena, Trust.forCircle/forSpeaker, the suspending variants) and the overloads
// Java callers get for unsigned arguments.
package dev.orsena.tests

import dev.orsena.AlreadySealedException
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
import java.nio.channels.FileChannel
import java.nio.file.Files
import java.nio.file.StandardOpenOption
import java.nio.file.attribute.PosixFilePermissions

private val OTHER_KEY = ByteArray(32) { (0x90 + it).toByte() }

/** [wav] with [chunks] (id, body) between its fmt and data chunks. */
private fun withChunks(wav: ByteArray, vararg chunks: Pair<String, ByteArray>): ByteArray {
    val out = java.io.ByteArrayOutputStream()
    val le = { v: Int -> byteArrayOf(v.toByte(), (v shr 8).toByte(), (v shr 16).toByte(), (v shr 24).toByte()) }
    for ((id, body) in chunks) {
        out.write(id.toByteArray())
        out.write(le(body.size))
        out.write(body)
        if (body.size % 2 == 1) out.write(0)
    }
    val extra = out.toByteArray()
    val area = wav.copyOfRange(12, 36) + extra + wav.copyOfRange(36, wav.size)
    return "RIFF".toByteArray() + le(area.size + 4) + "WAVE".toByteArray() + area
}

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
    fun `a keeper that signs gives the seed's seal`() {
        val wav = makeWav()
        val bySeed = Orsena.seal(wav, seed = SEED, createdUnix = 1766052000)
        // The seed's own signature, as a keystore would make it: the end of the seal it made.
        val at = String(bySeed, Charsets.ISO_8859_1).indexOf("ORSN") + 4
        val size = java.nio.ByteBuffer.wrap(bySeed, at, 4).order(java.nio.ByteOrder.LITTLE_ENDIAN).int
        val signature = bySeed.copyOfRange(at + 4 + size - 64, at + 4 + size)
        var asked = 0
        val sealed = Orsena.sealWithSigner(wav, publicKey(SEED), { asked++; signature }, createdUnix = 1766052000)
        expect(sealed.contentEquals(bySeed) && asked == 1) { "the keeper's seal is the seed's" }
        val forged = signature.copyOf().also { it[0] = (it[0].toInt() xor 1).toByte() }
        val refused = runCatching {
            Orsena.sealWithSigner(wav, publicKey(SEED), { forged }, createdUnix = 1766052000)
        }.exceptionOrNull()
        expect(refused is OrsenaException.InvalidArgument) { "a forged signature: $refused" }
    }

    @Test
    fun `a detached seal checks a copy that lost its seal`() {
        val wav = makeWav()
        val sealed = Orsena.sealCircle(wav, CIRCLE_KEY)
        // The detached seal of the sealed file: its seal chunk's body behind the detached header.
        val at = String(sealed, Charsets.ISO_8859_1).indexOf("ORSN") + 4
        val size = java.nio.ByteBuffer.wrap(sealed, at, 4).order(java.nio.ByteOrder.LITTLE_ENDIAN).int
        val header = byteArrayOf(0x89.toByte(), 'O'.code.toByte(), 'R'.code.toByte(), 'S'.code.toByte(),
            'N'.code.toByte(), 0x0d, 0x0a, 0x1a, 1) + java.nio.ByteBuffer.allocate(4).putInt(size).array()
        val seal = header + sealed.copyOfRange(at + 4, at + 4 + size)
        expectEqual(Verdict.VERIFIED, Orsena.verify(wav, circleKeys = listOf(CIRCLE_KEY), seal = seal).verdict)
        expectEqual(Verdict.ALERT, Orsena.verify(tamper(wav, RATE + 5), circleKeys = listOf(CIRCLE_KEY), seal = seal).verdict)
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
            listOf(RATE + 5) to listOf(TimeRange(1, 1, 1.0, 2.0)),
            listOf(RATE + 5, 2 * RATE + 9) to listOf(TimeRange(1, 2, 1.0, 3.0)),
            listOf(3, 4 * RATE + 1) to listOf(TimeRange(0, 0, 0.0, 1.0), TimeRange(4, 4, 4.0, 4.5)))
        for ((frames, ranges) in cases) {
            val edited = frames.fold(sealed) { wav, frame -> tamper(wav, frame) }
            val v = Orsena.verify(edited, listOf(CIRCLE_KEY))
            expectEqual(listOf<Any?>(SealCheck.INVALID, Verdict.ALERT, ranges), listOf(v.report.check, v.verdict, v.modifiedRanges))
        }
    }

    @Test
    fun `seal refuses a sealed recording unless told to replace its seal, and wrong key choices`() {
        val sealed = Orsena.sealPublic(makeWav(), SEED)
        val id = publicKeyId(publicKey(SEED)).toLong()
        val named = "already sealed, public mode, key id ${String.format("0x%08x (%d)", id, id)}"
        val refused = listOf<Pair<() -> Any?, String>>(
            { Orsena.seal(sealed, circleKey = CIRCLE_KEY) } to "$named; pass replaceSeal = true to replace it",
            { Orsena.seal(makeWav(), seed = SEED, keyId = 7) } to
                "seal: keyId goes with circleKey only; a public seal declares the key id of its public key",
            { Orsena.seal(makeWav()) } to "seal: give either seed or circleKey, not both or neither",
            { Orsena.seal(makeWav(), seed = SEED, circleKey = CIRCLE_KEY) } to "seal: give either seed or circleKey, not both or neither",
            { Orsena.seal(makeWav(), seed = SEED, createdUnix = -1) } to "createdUnix: -1 is out of range (0 to 9223372036854775807)")
        for ((call, message) in refused) expectEqual(message, raises<IllegalArgumentException> { call() }.message)
        val already = raises<AlreadySealedException> { Orsena.seal(sealed, seed = SEED) }
        expectEqual(listOf<Any?>("public", id), listOf(already.mode, already.keyId))
        val resealed = Orsena.seal(sealed, circleKey = CIRCLE_KEY, replaceSeal = true)
        expectEqual(Verdict.VERIFIED, Orsena.verify(resealed, listOf(CIRCLE_KEY)).verdict)
        expectEqual("circleKey must be 32 bytes, got 31",
            raises<OrsenaException.InvalidArgument> { Orsena.seal(makeWav(), circleKey = CIRCLE_KEY.copyOf(31)) }.reason)
    }

    @Test
    fun `sealFile seals in pieces the bytes seal gives, which are the contract's sealWav with the tool's defaults`(
        @TempDir dir: File,
    ) {
        // Chunks around the audio, kept as they are: a small one in the plan's bytes, a larger
        // one copied from the recording.
        val wav = withChunks(makeWav(3 * RATE + 7), "LIST" to ByteArray(11) { 'i'.code.toByte() },
            "junk" to ByteArray(100_000) { it.toByte() })
        val created = 1766052000L
        val cases = listOf(
            Triple<ByteArray?, ByteArray?, Long?>(null, CIRCLE_KEY, null),
            Triple<ByteArray?, ByteArray?, Long?>(null, CIRCLE_KEY, 999L),
            Triple<ByteArray?, ByteArray?, Long?>(SEED, null, null))
        for ((seed, circleKey, frames) in cases) {
            val expected = if (circleKey != null) {
                sealWav(wav, SealMode.CIRCLE, circleKey, circleKeyId(circleKey), created.toULong(), 0u,
                    (frames ?: RATE.toLong()).toUInt())
            } else {
                sealWav(wav, SealMode.PUBLIC, seed!!, 0u, created.toULong(), 0u, RATE.toUInt())
            }
            expectEqual(expected.toList(), Orsena.seal(wav, seed, circleKey, createdUnix = created,
                chunkFrames = frames).toList())
            val input = File(dir, "in.wav").apply { writeBytes(wav) }
            val byFile = File(dir, "by-file.wav")
            Orsena.sealFile(input, byFile, seed, circleKey, overwrite = true, createdUnix = created, chunkFrames = frames)
            expectEqual(expected.toList(), byFile.readBytes().toList())
            val byPath = dir.toPath().resolve("by-path.wav")
            Orsena.sealFile(input.toPath(), byPath, seed, circleKey, overwrite = true, createdUnix = created,
                chunkFrames = frames)
            expectEqual(expected.toList(), Files.readAllBytes(byPath).toList())
        }
        // A sealed recording: refused naming its seal, or its seal replaced.
        val sealed = File(dir, "sealed.wav").apply { writeBytes(Orsena.seal(wav, circleKey = OTHER_KEY, keyId = 0x1234)) }
        val refused = raises<AlreadySealedException> { Orsena.sealFile(sealed, File(dir, "again.wav"), seed = SEED) }
        expectEqual(listOf<Any?>("circle", 0x1234L), listOf(refused.mode, refused.keyId))
        expect(!File(dir, "again.wav").exists()) { "a refused seal left its output" }
        Orsena.sealFile(sealed, File(dir, "again.wav"), circleKey = CIRCLE_KEY, replaceSeal = true, createdUnix = created)
        expectEqual(Orsena.seal(wav, circleKey = CIRCLE_KEY, createdUnix = created).toList(),
            File(dir, "again.wav").readBytes().toList())
    }

    @Test
    fun `files are sealed into place and verified`(@TempDir dir: File) {
        val input = File(dir, "in.wav").apply { writeBytes(makeWav()) }
        val output = File(dir, "out.wav").apply { writeText("an older file") }
        // An existing output is replaced only when asked.
        raises<java.nio.file.FileAlreadyExistsException> { Orsena.sealFile(input, output, seed = SEED) }
        expectEqual("an older file", output.readText())
        Orsena.sealFile(input, output, seed = SEED, overwrite = true)
        expectEqual(setOf("in.wav", "out.wav"), dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, pinnedPublicKeys = listOf(publicKey(SEED))).verdict)
        // A refusal leaves the output as it was, and no temporary file.
        raises<IllegalArgumentException> { Orsena.sealFile(output, output, circleKey = CIRCLE_KEY, overwrite = true) }
        expectEqual(setOf("in.wav", "out.wav"), dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, pinnedPublicKeys = listOf(publicKey(SEED))).verdict)
        raises<java.io.IOException> { Orsena.verifyFile(File(dir, "missing.wav")) }
    }

    @Test
    fun `verifyFile reads what a file holds, and names what is no recording file`(@TempDir dir: File) {
        val sealed = Orsena.sealCircle(makeWav(3 * RATE), CIRCLE_KEY)
        // 250 one-second chunks, read in three pieces, each into the library's buffer of the one
        // before: a change in the third piece is found there.
        val long = Orsena.sealCircle(makeWav(250 * RATE), CIRCLE_KEY)
        val found = listOf(
            sealed to listOf<Any?>(Verdict.VERIFIED, emptyList<TimeRange>()),
            tamper(sealed, RATE + 5) to listOf<Any?>(Verdict.ALERT, listOf(TimeRange(1, 1, 1.0, 2.0))),
            long to listOf<Any?>(Verdict.VERIFIED, emptyList<TimeRange>()),
            tamper(long, 230 * RATE + 5) to listOf<Any?>(Verdict.ALERT, listOf(TimeRange(230, 230, 230.0, 231.0))))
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
            { Orsena.sealFile(sealed, output, seed = SEED, overwrite = true) } to AlreadySealedException::class.java,
            { Orsena.sealFile(File(dir, "missing.wav"), output, seed = SEED, overwrite = true) } to java.nio.file.NoSuchFileException::class.java,
            { Orsena.sealFile(output, output, seed = SEED, overwrite = true) } to OrsenaException.File::class.java,
            { Orsena.sealFile(input, output, seed = SEED) } to java.nio.file.FileAlreadyExistsException::class.java,
            // A folder is no regular file, and is never replaced.
            { Orsena.sealFile(input, folder, seed = SEED, overwrite = true) } to java.nio.file.FileSystemException::class.java)
        val files = setOf("in.wav", "sealed.wav", "out.wav", "taken.wav")
        for ((call, type) in failing) {
            expectEqual(type, raises<Exception> { call() }.javaClass)
            expectEqual(files, dir.list()!!.toSet())
            expectEqual("an older file", output.readText())
            expectEqual(0, folder.list()!!.size)
        }
        Orsena.sealFile(sealed, output, circleKey = CIRCLE_KEY, replaceSeal = true, overwrite = true)
        expectEqual(files, dir.list()!!.toSet())
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(output, listOf(CIRCLE_KEY)).verdict)
    }

    @Test
    fun `a file a writer holds through a mapping, or opens while it is read, raises FileChangedException`(@TempDir dir: File) {
        val sealed = Orsena.sealCircle(makeWav(60 * RATE), CIRCLE_KEY)
        val file = File(dir, "mapped.wav").apply { writeBytes(sealed) }
        // Switched between two tamperings through a shared mapping, never intact, its size and
        // time stamps kept.
        val flipping = java.util.concurrent.atomic.AtomicBoolean(true)
        val mapping = FileChannel.open(file.toPath(), StandardOpenOption.READ, StandardOpenOption.WRITE)
        val map = mapping.map(FileChannel.MapMode.READ_WRITE, 0, sealed.size.toLong())
        val (a, b) = 144 to sealed.size - 200
        map.put(a, (map.get(a).toInt() xor 1).toByte())
        val flipper = Thread {
            fun flip(at: Int) = map.put(at, (map.get(at).toInt() xor 1).toByte())
            while (flipping.get()) {
                flip(b); flip(a)
                flip(a); flip(b)
            }
        }.apply { start() }
        try {
            repeat(20) {
                val e = raises<dev.orsena.FileChangedException> { Orsena.verifyFile(file, listOf(CIRCLE_KEY)) }
                expectEqual("$file is open for writing by another program, so it could change as it is read", e.message)
            }
        } finally {
            flipping.set(false)
            flipper.join()
            mapping.close()
        }
        // A writer that opens it while it is read breaks the lease and waits for it to go; the
        // read is refused.
        val other = File(dir, "opened.wav").apply { writeBytes(sealed) }
        val contents = dev.orsena.FileContents.open(other)
        var writer: Thread? = null
        try {
            writer = Thread { FileChannel.open(other.toPath(), StandardOpenOption.WRITE).close() }.apply { start() }
            while (!contents.lease!!.broken()) Thread.sleep(1)
            val e = raises<dev.orsena.FileChangedException> { contents.readInto(java.nio.ByteBuffer.allocateDirect(sealed.size)) }
            expectEqual("$other was opened for writing while it was read", e.message)
        } finally {
            contents.close()
            writer?.join()
        }
        expectEqual(Verdict.VERIFIED, Orsena.verifyFile(other, listOf(CIRCLE_KEY)).verdict)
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

    @Test
    fun `sealFile gives its output the recording's bits under the umask, and never loosens a file it replaces`(@TempDir dir: File) {
        val umask = umask()
        // recording, existing output (or none), the output's bits
        val cases = listOf(
            Triple("rw-------", null, "rw-------"),
            Triple("rw-rw-rw-", null, masked("rw-rw-rw-", umask)),
            Triple("rw-r--r--", "rw-------", "rw-------"),
            Triple("rw-------", "rw-r--r--", "rw-------"))
        for ((recording, existing, want) in cases) {
            val input = File(dir, "in.wav").apply { writeBytes(makeWav()) }
            Files.setPosixFilePermissions(input.toPath(), PosixFilePermissions.fromString(recording))
            val output = File(dir, "out.wav")
            output.delete()
            if (existing != null) {
                output.writeText("old")
                Files.setPosixFilePermissions(output.toPath(), PosixFilePermissions.fromString(existing))
            }
            Orsena.sealFile(input, output, seed = SEED, overwrite = existing != null)
            expectEqual(want to setOf("in.wav", "out.wav"),
                PosixFilePermissions.toString(Files.getPosixFilePermissions(output.toPath())) to dir.list()!!.toSet())
        }
        val link = File(dir, "link.wav").toPath()
        Files.createSymbolicLink(link, File(dir, "out.wav").toPath())
        val e = raises<java.nio.file.FileSystemException> {
            Orsena.sealFile(File(dir, "in.wav"), link.toFile(), seed = SEED, overwrite = true)
        }
        expectEqual("$link: not a regular file, and is not replaced", e.message)
        expect(Files.isSymbolicLink(link)) { "the link was replaced" }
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

/** This process's umask, as the kernel reports it. */
fun umask(): Int = File("/proc/self/status").readLines().first { it.startsWith("Umask:") }.substringAfter(":").trim().toInt(8)

/** [bits] ("rw-rw-rw-") with those of [umask] cleared. */
fun masked(bits: String, umask: Int): String =
    bits.mapIndexed { i, c -> if (umask and (1 shl (8 - i)) != 0) '-' else c }.joinToString("")

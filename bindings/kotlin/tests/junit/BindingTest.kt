// The Kotlin binding as its callers use it, plus a stale copy of it (package dev.orsena.stale,
// made at build time with another contract version) that must refuse to load.
package dev.orsena.tests

import dev.orsena.Contact
import dev.orsena.InternalException
import dev.orsena.OrsenaException
import dev.orsena.SealCheck
import dev.orsena.SealMode
import dev.orsena.Trust
import dev.orsena.Verdict
import dev.orsena.circleKeyId
import dev.orsena.decide
import dev.orsena.publicKey
import dev.orsena.publicKeyId
import dev.orsena.sealWav
import dev.orsena.verifyWav
import org.junit.jupiter.api.Test
import org.junit.jupiter.params.ParameterizedTest
import org.junit.jupiter.params.provider.EnumSource
import kotlin.concurrent.thread

fun wholeJob(mode: SealMode) {
    val wav = makeWav()
    val public = publicKey(SEED)
    val key = if (mode == SealMode.CIRCLE) CIRCLE_KEY else SEED
    val keyId = if (mode == SealMode.CIRCLE) circleKeyId(CIRCLE_KEY) else publicKeyId(public)
    val trust = if (mode == SealMode.CIRCLE) Trust(circleKey = CIRCLE_KEY, circleKeyId = keyId) else Trust(pinnedPublicKey = public)

    val sealed = sealWav(wav, mode, key, keyId, 1766052000uL, 7u, RATE.toUInt())
    val report = verifyWav(sealed, trust)
    expectEqual(listOf<Any?>(SealCheck.VALID, "none", mode.name.lowercase()), listOf<Any?>(report.check, report.reason, report.mode))
    expectEqual(listOf<Any?>(keyId, 1766052000uL, 7u, 2u, emptyList<UInt>()),
        listOf<Any?>(report.keyId, report.createdUnix, report.counter, report.nChunks, report.modifiedChunks))
    expect(java.util.Arrays.equals(report.embeddedPublicKey, if (mode == SealMode.PUBLIC) public else null)) { "embedded key" }
    expectEqual(Verdict.VERIFIED, decide(report.check))

    val edited = verifyWav(tamper(sealed, RATE + 5), trust)
    expectEqual(listOf<Any?>(SealCheck.INVALID, "modified", listOf(1u)), listOf<Any?>(edited.check, edited.reason, edited.modifiedChunks))
    expectEqual(Verdict.ALERT, decide(edited.check, Contact(alwaysSeals = true, strict = false)))
    expectEqual(Verdict.UNSEALED, decide(verifyWav(sealed, Trust()).check))
}

class BindingTest {
    @ParameterizedTest(name = "seal, verify, tamper and decide in {0} mode")
    @EnumSource(SealMode::class)
    fun `seal, verify, tamper and decide`(mode: SealMode) = wholeJob(mode)

    @Test
    fun `the wire form of large byte strings kept by reference is the form written out whole`() {
        // Small values around and between byte strings below, at and above the size that is kept
        // by reference rather than copied in, and an empty one.
        val sizes = intArrayOf(5000, 3, 4096, 4095, 0, 70000)
        val w = dev.orsena.Writer()
        val expected = java.io.ByteArrayOutputStream()
        w.u8(1)
        expected.write(1)
        for ((i, n) in sizes.withIndex()) {
            val v = ByteArray(n) { (it * 7 + i).toByte() }
            w.byteString(v, "v$i")
            expected.write(byteArrayOf((n ushr 24).toByte(), (n ushr 16).toByte(), (n ushr 8).toByte(), n.toByte()))
            expected.write(v)
            w.be(i.toLong(), 2)
            expected.write(byteArrayOf(0, i.toByte()))
        }
        val want = expected.toByteArray()
        expectEqual(want.size.toLong(), w.length)
        val out = com.sun.jna.Memory(want.size.toLong())
        w.writeTo(out)
        expectEqual(want.toList(), out.getByteArray(0, want.size).toList())
    }

    @Test
    fun `unsigned integers keep their full range`() {
        val sealed = sealWav(makeWav(RATE), SealMode.CIRCLE, CIRCLE_KEY, UInt.MAX_VALUE, ULong.MAX_VALUE, UInt.MAX_VALUE, UInt.MAX_VALUE)
        val report = verifyWav(sealed, Trust(circleKey = CIRCLE_KEY, circleKeyId = UInt.MAX_VALUE))
        expectEqual(SealCheck.VALID, report.check)
        expectEqual(listOf<Any?>(UInt.MAX_VALUE, ULong.MAX_VALUE, UInt.MAX_VALUE, UInt.MAX_VALUE),
            listOf<Any?>(report.keyId, report.createdUnix, report.counter, report.chunkFrames))
        expectEqual(RATE.toULong(), report.nFrames)
    }

    @Test
    fun `each error variant arrives as its exception with the library's reason`() {
        val cases = listOf<Triple<() -> Any?, Class<*>, String>>(
            Triple({ publicKey(SEED.copyOf(31)) }, OrsenaException.InvalidArgument::class.java, "seed must be 32 bytes, got 31"),
            Triple({ publicKeyId(ByteArray(33)) }, OrsenaException.InvalidArgument::class.java, "public_key must be 32 bytes, got 33"),
            Triple({ circleKeyId(ByteArray(0)) }, OrsenaException.InvalidArgument::class.java, "key must be 32 bytes, got 0"),
            Triple({ verifyWav(makeWav(10), Trust(circleKey = ByteArray(5))) }, OrsenaException.InvalidArgument::class.java,
                "circle_key must be 32 bytes, got 5"),
            Triple({ sealWav(makeWav(0), SealMode.CIRCLE, SEED, 0u, 0uL, 0u, 1u) }, OrsenaException.File::class.java, "the audio is empty"),
            Triple({ verifyWav("RIFF".toByteArray(), Trust()) }, OrsenaException.File::class.java, "file is too short to be a WAV file"))
        for ((call, variant, reason) in cases) {
            val e = raises<OrsenaException> { call() }
            expectEqual(variant, e.javaClass)
            val carried = when (e) {
                is OrsenaException.InvalidArgument -> e.reason
                is OrsenaException.File -> e.reason
            }
            expectEqual(reason, carried)
            expectEqual(reason, e.message)
        }
    }

    @Test
    fun `an internal failure carries the library's message apart from the interface's errors`() {
        // No argument the binding encodes fails to decode, so the test hands the runtime one
        // (compiled into this program with the stale copy): a SealCheck cut to three bytes.
        val lib = dev.orsena.stale.NativeBinding.open("orsena_ffi", "liborsena_ffi.so.30", emptyList(),
            listOf("ffi_orsena_ffi_buffer_alloc", "ffi_orsena_ffi_buffer_free"))
        val cut = dev.orsena.stale.encoded { it.be(0, 3) }
        val none = dev.orsena.stale.encoded { it.tag(false) }
        val e = raises<dev.orsena.stale.InternalException> {
            lib.call(lib.function("bind_orsena_ffi_fn_func_decide"), arrayOf(cut, none), dev.orsena.stale.FfiBuffer.ByValue::class.java, null)
        }
        expectEqual("Failed to convert arg 'check':\nnot enough bytes remaining in buffer (3 < 4)", e.message)
        expect(!OrsenaException::class.java.isAssignableFrom(InternalException::class.java)) { "InternalException is an OrsenaException" }
    }

    @Test
    fun `a binding made for another contract version is refused at load`() {
        val e = raises<dev.orsena.stale.IncompatibleLibraryException> { dev.orsena.stale.decide(dev.orsena.stale.SealCheck.ABSENT) }
        val message = e.message ?: ""
        expect("ffi_orsena_ffi_contract_version() is 30," in message && "generated for a library where it is 31;" in message) { message }
    }

    @Test
    fun `records are values and secrets stay out of their text and of messages`() {
        expectEqual(Trust(), Trust(circleKey = null, circleKeyId = 0u, pinnedPublicKey = null))
        expectEqual(Trust(pinnedPublicKey = SEED.copyOf()), Trust(pinnedPublicKey = SEED.copyOf()))
        val key = ByteArray(32) { (200 + it).toByte() }
        expectEqual("Trust(circleKey=<secret>, circleKeyId=5, pinnedPublicKey=null)", Trust(circleKey = key, circleKeyId = 5u).toString())
        val hex = key.copyOf(7).joinToString("") { "%02x".format(it) }
        for (call in listOf({ sealWav(makeWav(10), SealMode.CIRCLE, key.copyOf(31), 0u, 0uL, 0u, 1u) },
                            { verifyWav(ByteArray(0), Trust(circleKey = key.copyOf(7))) })) {
            val e = raises<OrsenaException> { call() }
            expect(hex !in e.toString()) { e.toString() }
        }
    }

    @Test
    fun `no buffer is left behind over thousands of calls`() {
        val wav = makeWav(32000) // 64 KiB: a leaked argument or result shows at once
        val sealed = sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 1u, 0uL, 0u, RATE.toUInt())
        val trust = Trust(circleKey = CIRCLE_KEY, circleKeyId = 1u)
        val calls = {
            expectEqual(SealCheck.VALID, verifyWav(sealed, trust).check)
            expect(sealWav(wav, SealMode.PUBLIC, SEED, 0u, 0uL, 0u, RATE.toUInt()).size > wav.size) { "sealed size" }
            expectEqual(Verdict.WARNING, decide(SealCheck.ABSENT, Contact(alwaysSeals = true, strict = false)))
            raises<OrsenaException.InvalidArgument> { sealWav(wav, SealMode.CIRCLE, SEED.copyOf(31), 0u, 0uL, 0u, 1u) }
            raises<OrsenaException.InvalidArgument> { verifyWav(wav, Trust(circleKey = CIRCLE_KEY.copyOf(5))) }
            raises<OrsenaException.File> { verifyWav(wav.copyOf(30), trust) }
            raises<OrsenaException.File> { sealWav(wav, SealMode.CIRCLE, SEED, 0u, 0uL, 0u, 0u) }
        }
        repeat(300) { calls() }
        // The heap also grows once in the first rounds after warming up (compiler threads), by up
        // to 23 MiB on a 15-core machine, while a leak grows it in every window: take the smaller
        // of two. Each window makes 4,200 calls, four in seven failing; a leaked buffer loses 64 KiB.
        var grown = Long.MAX_VALUE
        repeat(2) {
            val before = heapInUse()
            repeat(600) { calls() }
            grown = minOf(grown, heapInUse() - before)
        }
        expect(grown < 16L shl 20) { "the heap grew by $grown bytes" }
    }

    @Test
    fun `calls from several threads at once`() {
        val wav = makeWav(RATE)
        val sealed = SealMode.values().associate { it to sealWav(wav, it, if (it == SealMode.CIRCLE) CIRCLE_KEY else SEED, 3u, 0uL, 0u, 800u) }
        val trust = Trust(circleKey = CIRCLE_KEY, circleKeyId = 3u, pinnedPublicKey = publicKey(SEED))
        val failures = java.util.Collections.synchronizedList(ArrayList<Throwable>())
        val threads = (SealMode.values().toList() + SealMode.values() + SealMode.values() + SealMode.values()).map { mode ->
            thread {
                try {
                    repeat(50) {
                        val report = verifyWav(sealed.getValue(mode), trust)
                        expectEqual(listOf<Any?>(SealCheck.VALID, mode.name.lowercase(), 20u), listOf<Any?>(report.check, report.mode, report.nChunks))
                        expectEqual(Verdict.VERIFIED, decide(report.check))
                        raises<OrsenaException.InvalidArgument> { publicKey(ByteArray(0)) }
                    }
                } catch (e: Throwable) {
                    failures.add(e)
                }
            }
        }
        threads.forEach { it.join() }
        expect(failures.isEmpty()) { failures.toString() }
    }


    @Test
    fun `a call leaves no native memory for JNA's cleaner thread to free`() {
        // JNA's one cleaner thread frees what a collected Memory held; calls that left their
        // memory to it outran it with a few threads and took the process out of memory. What a
        // call allocates is released by the call, so all that may stay is each thread's status.
        val wav = makeWav(RATE)
        val sealed = sealWav(wav, SealMode.CIRCLE, CIRCLE_KEY, 3u, 0uL, 0u, 800u)
        val trust = Trust(circleKey = CIRCLE_KEY, circleKeyId = 3u)
        val threads = 8
        val before = liveJnaMemory()
        val failures = java.util.Collections.synchronizedList(ArrayList<Throwable>())
        (1..threads).map {
            thread {
                try {
                    repeat(300) {
                        decide(SealCheck.ABSENT, Contact(alwaysSeals = true, strict = false))
                        verifyWav(sealed, trust)
                        raises<OrsenaException.InvalidArgument> { publicKey(ByteArray(0)) }
                    }
                } catch (e: Throwable) {
                    failures.add(e)
                }
            }
        }.forEach { it.join() }
        expect(failures.isEmpty()) { failures.toString() }
        val left = liveJnaMemory() - before
        expect(left <= threads) { "$left JNA Memory objects are left for the cleaner after ${threads * 900} calls" }
    }
}

/** How many JNA Memory objects hold native memory that neither a close nor the cleaner freed. */
private fun liveJnaMemory(): Int {
    val field = com.sun.jna.Memory::class.java.getDeclaredField("allocatedMemory")
    field.isAccessible = true
    return (field.get(null) as Map<*, *>).size
}

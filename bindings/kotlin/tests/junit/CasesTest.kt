// Every case of the table the tool's JSON lines define (tests/cases/make_cases.py), verified
// through the safe API: keys read from the tool's key files through the library, contacts and
// claims passed as they are. Each field of the tool's line must come out the same.
package dev.orsena.tests

import dev.orsena.Contact
import dev.orsena.Orsena
import dev.orsena.ext.CircleKey
import dev.orsena.ext.ContactKey
import dev.orsena.ext.ContactLine
import dev.orsena.ext.KeyKind
import org.junit.jupiter.api.Assumptions.assumeTrue
import org.junit.jupiter.api.Test
import java.io.File

class CasesTest {
    @Test
    fun `every case gives the tool's line`() {
        val folder = System.getProperty("orsena.cases")?.takeIf { it.isNotEmpty() && !it.startsWith("$") }
        assumeTrue(folder != null && File(folder, "cases.json").exists(), "no case table was made for this run")
        @Suppress("UNCHECKED_CAST")
        val cases = Json(File(folder, "cases.json").readText()).value() as List<Map<String, Any?>>
        expect(cases.isNotEmpty()) { "an empty case table" }
        fun key(name: String) = Orsena.readKey(File(folder, name).toPath(), KeyKind.CIRCLE_KEY).key
        for (case in cases) {
            @Suppress("UNCHECKED_CAST")
            val circles = (case["circle_keys"] as List<Map<String, Any?>>)
            val plain = circles.filter { it["key_id"] == null }.map { key(it["key_file"] as String) }
            val withIds = circles.filter { it["key_id"] != null }
                .map { CircleKey(key(it["key_file"] as String), (it["key_id"] as Long).toUInt()) }
            @Suppress("UNCHECKED_CAST")
            val contacts = (case["contacts"] as List<Map<String, Any?>>).map {
                ContactKey(
                    name = it["name"] as String,
                    publicKey = (it["public_key"] as String?)?.let(::unhex),
                    circleKey = (it["key_file"] as String?)?.let(::key),
                    alwaysSeals = it["always_seals"] as Boolean,
                    strict = it["strict"] as Boolean,
                )
            }
            @Suppress("UNCHECKED_CAST")
            val pins = (case["pins"] as List<String>).map(::unhex)
            val options = if (case["always_seals"] as Boolean) Contact(true, case["strict"] as Boolean) else null
            // Circle keys of ids of their own come after the others: the order a case gives is
            // kept only among keys of one kind of argument, which is all these cases vary.
            // A case with a detached seal checks the file's bytes against it.
            val file = File(folder, case["file"] as String)
            val seal = (case["seal"] as String?)?.let { File(folder, it).readBytes() }
            val v = if (seal != null) {
                Orsena.verify(file.readBytes(), plain, pins, options, contacts, case["claimed"] as String?, withIds, seal)
            } else {
                Orsena.verifyFile(file, plain, pins, options, contacts, case["claimed"] as String?, withIds)
            }
            @Suppress("UNCHECKED_CAST")
            val want = case["expected"] as Map<String, Any?>
            val r = v.report
            val got = linkedMapOf<String, Any?>(
                "verdict" to words(v.verdict.name), "check" to words(r.check.name), "reason" to r.reason,
                "mode" to r.mode, "key_id" to r.keyId?.toLong(), "created_unix" to r.createdUnix?.toLong(),
                "counter" to r.counter?.toLong(), "sample_rate" to r.sampleRate.toLong(),
                "channels" to r.channels.toLong(), "n_frames" to r.nFrames.toLong(),
                "chunk_frames" to r.chunkFrames?.toLong(), "n_chunks" to r.nChunks?.toLong(),
                "authenticated" to r.authenticated, "authenticator_valid" to r.authenticatorValid,
                "content_matches" to r.contentMatches, "modified_chunks" to r.modifiedChunks.map { it.toLong() },
                "modified_ranges" to v.modifiedRanges.map { t ->
                    linkedMapOf("first_chunk" to t.firstChunk, "last_chunk" to t.lastChunk,
                        "start_seconds" to t.startSeconds, "end_seconds" to t.endSeconds)
                },
                "embedded_public_key" to r.embeddedPublicKey?.joinToString("") { "%02x".format(it) },
                "contact" to v.contact,
            )
            if (v.refutedClaim != null) got["refuted_claim"] = v.refutedClaim
            v.excerpt?.let { e ->
                got["excerpt"] = linkedMapOf(
                    "first_chunk" to e.firstChunk, "n_chunks" to e.nChunks, "of_chunks" to e.ofChunks,
                    "start_seconds" to e.startSeconds, "end_seconds" to e.endSeconds, "of_seconds" to e.ofSeconds,
                )
            }
            org.junit.jupiter.api.Assertions.assertEquals(normalised(want), normalised(got), case["name"] as String)
        }
    }

    @Test
    fun `every sealing gives the tool's file`(@org.junit.jupiter.api.io.TempDir dir: File) {
        val folder = System.getProperty("orsena.cases")?.takeIf { it.isNotEmpty() && !it.startsWith("$") }
        assumeTrue(folder != null && File(folder, "seal_cases.json").exists(), "no case table was made for this run")
        @Suppress("UNCHECKED_CAST")
        val cases = Json(File(folder, "seal_cases.json").readText()).value() as List<Map<String, Any?>>
        expect(cases.isNotEmpty()) { "an empty sealing table" }
        for (case in cases) {
            val name = case["name"] as String
            val circle = case["circle"] as Boolean
            val key = Orsena.readKey(File(folder, case["key_file"] as String).toPath(),
                if (circle) KeyKind.CIRCLE_KEY else KeyKind.SPEAKER_SEED).key
            val input = File(folder, case["file"] as String)
            val output = File(dir, "sealed.wav").apply { delete() }
            val seal = { Orsena.seal(input.readBytes(), if (circle) null else key, if (circle) key else null,
                case["replace"] as Boolean, case["created_unix"] as Long, 0, case["key_id"] as Long?,
                case["chunk_frames"] as Long?) }
            val sealFile = { Orsena.sealFile(input, output, if (circle) null else key, if (circle) key else null,
                case["replace"] as Boolean, false, case["created_unix"] as Long, 0, case["key_id"] as Long?,
                case["chunk_frames"] as Long?) }
            @Suppress("UNCHECKED_CAST")
            val want = case["expected"] as Map<String, Any?>
            val refused = want["refused"] as String?
            if (refused != null) {
                for (call in listOf(seal, sealFile)) {
                    val e = org.junit.jupiter.api.Assertions.assertThrows(dev.orsena.AlreadySealedException::class.java,
                        { call() }, name)
                    org.junit.jupiter.api.Assertions.assertEquals("$refused; pass replaceSeal = true to replace it", e.message, name)
                }
                expect(!output.exists()) { "$name: a refused seal left its output" }
                continue
            }
            val expected = File(folder, want["sealed"] as String).readBytes().toList()
            org.junit.jupiter.api.Assertions.assertEquals(expected, seal().toList(), name)
            sealFile()
            org.junit.jupiter.api.Assertions.assertEquals(expected, output.readBytes().toList(), name)
        }
    }

    @Test
    fun `the contacts file the tool writes is read and written as the tool does`() {
        val folder = System.getProperty("orsena.cases")?.takeIf { it.isNotEmpty() && !it.startsWith("$") }
        assumeTrue(folder != null && File(folder, "contacts_tool.json").exists(), "no case table was made for this run")
        @Suppress("UNCHECKED_CAST")
        val table = Json(File(folder, "contacts_tool.json").readText()).value() as Map<String, Any?>
        val book = File(folder, table["file"] as String)
        val read = Orsena.readContacts(book.toPath())
        @Suppress("UNCHECKED_CAST")
        val added = table["contacts"] as List<Map<String, Any?>>
        org.junit.jupiter.api.Assertions.assertEquals(added.map { c ->
            ContactLine(
                name = c["name"] as String,
                kind = if (c["public_key"] != null) KeyKind.SPEAKER_PUBLIC_KEY else KeyKind.CIRCLE_KEY,
                publicKey = (c["public_key"] as String?)?.let(::unhex),
                keyFile = (c["key_file"] as String?)?.let { File(folder, it).absolutePath },
                keyId = (c["key_id"] as Long?)?.toUInt(),
                alwaysSeals = c["always_seals"] as Boolean,
                strict = c["strict"] as Boolean,
            )
        }, read)
        // The lines written here are the tool's own.
        org.junit.jupiter.api.Assertions.assertEquals(book.readText(), read.joinToString("") { Orsena.contactsLine(it) + "\n" })
        org.junit.jupiter.api.Assertions.assertEquals(read, Orsena.readContacts(book.readText()))
        // The circles' keys are those of their key files, with the ids the lines give.
        val keys = Orsena.contactKeys(read, book.toPath().parent)
        val family = keys.single { it.name == "the family" }
        expect(family.circleKey!!.contentEquals(Orsena.readKey(File(folder, "family.key").toPath(), KeyKind.CIRCLE_KEY).key) &&
            family.keyId == 7u && family.strict) { "the family's key: $family" }
        val wrong = runCatching { Orsena.readContacts("Alice speaker 00\n") }.exceptionOrNull()
        org.junit.jupiter.api.Assertions.assertEquals("line 1: a speaker's public key is 64 hex digits, not 00",
            (wrong as? dev.orsena.OrsenaException.InvalidArgument)?.reason, "$wrong")
    }

    private fun words(upper: String) = upper.split("_").joinToString("") { it.lowercase().replaceFirstChar(Char::uppercase) }

    private fun unhex(hex: String) = ByteArray(hex.length / 2) { hex.substring(2 * it, 2 * it + 2).toInt(16).toByte() }

    /** Numbers compared as doubles, as JSON has one kind of number. */
    private fun normalised(v: Any?): Any? = when (v) {
        is Number -> v.toDouble()
        is Map<*, *> -> v.entries.associate { it.key to normalised(it.value) }
        is List<*> -> v.map(::normalised)
        else -> v
    }
}

/** Enough of JSON for the case table: objects, arrays, strings without escapes beyond \" and \\,
 * numbers, true, false and null. */
private class Json(private val s: String) {
    private var i = 0

    fun value(): Any? {
        skip()
        return when (val c = s[i]) {
            '{' -> obj()
            '[' -> arr()
            '"' -> str()
            't' -> word("true", true)
            'f' -> word("false", false)
            'n' -> word("null", null)
            else -> if (c == '-' || c.isDigit()) num() else error("JSON: unexpected '$c' at $i")
        }
    }

    private fun skip() { while (i < s.length && s[i].isWhitespace()) i++ }

    private fun word(w: String, v: Any?): Any? { check(s.startsWith(w, i)); i += w.length; return v }

    private fun num(): Number {
        val start = i
        while (i < s.length && (s[i].isDigit() || s[i] in "+-.eE")) i++
        val t = s.substring(start, i)
        return if (t.any { it in ".eE" }) t.toDouble() else t.toLong()
    }

    private fun str(): String {
        i++
        val out = StringBuilder()
        while (s[i] != '"') {
            if (s[i] == '\\') { i++; out.append(s[i]) } else out.append(s[i])
            i++
        }
        i++
        return out.toString()
    }

    private fun arr(): List<Any?> {
        i++
        val out = ArrayList<Any?>()
        skip()
        if (s[i] == ']') { i++; return out }
        while (true) {
            out.add(value()); skip()
            if (s[i++] == ']') return out
        }
    }

    private fun obj(): Map<String, Any?> {
        i++
        val out = LinkedHashMap<String, Any?>()
        skip()
        if (s[i] == '}') { i++; return out }
        while (true) {
            skip()
            val k = str(); skip(); i++ // ':'
            out[k] = value(); skip()
            if (s[i++] == '}') return out
        }
    }
}

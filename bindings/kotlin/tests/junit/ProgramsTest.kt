// Programs written against the binding the way its users write them: the README's Kotlin program,
// a Kotlin file whose every call must be refused by the compiler, and a Java program compiled and
// run with nothing but the library's jar contents and its dependencies on the class path.
package dev.orsena.tests

import dev.orsena.Orsena
import org.jetbrains.kotlin.cli.common.ExitCode
import org.jetbrains.kotlin.cli.jvm.K2JVMCompiler
import org.junit.jupiter.api.Test
import org.junit.jupiter.api.condition.EnabledIfSystemProperty
import org.junit.jupiter.api.io.TempDir
import java.io.ByteArrayOutputStream
import java.io.File
import java.io.PrintStream
import java.nio.file.Files
import java.util.concurrent.TimeUnit
import javax.tools.ToolProvider

/** Where a class was loaded from: a jar of the class path, or a folder of classes. */
fun origin(c: Class<*>): String = File(c.protectionDomain.codeSource.location.toURI()).path

/** The library's classes and its dependencies, as a consumer's class path has them. */
val libraryClassPath: String = listOf(dev.orsena.Trust::class.java, com.sun.jna.Native::class.java,
    Unit::class.java, kotlinx.coroutines.Dispatchers::class.java).joinToString(File.pathSeparator) { origin(it) }

/** What glibc's dynamic loader brings on every Linux system: the C library and its parts. */
val C_LIBRARY = setOf("libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1")

val fixtures = File(System.getProperty("orsena.fixtures"))
val testData = File(System.getProperty("orsena.testData"))

class ProgramsTest {
    @Test
    fun `the README's program prints what the README says`() {
        val main = Class.forName("ReadmeKt").getMethod("main", Array<String>::class.java)
        val printed = ByteArrayOutputStream()
        val stdout = System.out
        System.setOut(PrintStream(printed, true, "UTF-8"))
        try {
            main.invoke(null, arrayOf(File(testData, "voice_16k.wav").path))
        } finally {
            System.setOut(stdout)
        }
        expectEqual("VERIFIED none []\n[TimeRange(firstChunk=1, lastChunk=1, startSeconds=1.0, endSeconds=2.0)]\npublic\n" +
            "seed must be 32 bytes, got 31\n", printed.toString("UTF-8"))
    }

    @Test
    fun `no Kotlin value outside an unsigned argument's range compiles`(@TempDir out: File) {
        val source = File(fixtures, "refused/OutOfRange.kt")
        val messages = ByteArrayOutputStream()
        val code = K2JVMCompiler().exec(PrintStream(messages, true, "UTF-8"), "-no-stdlib", "-no-reflect",
            "-cp", libraryClassPath, "-d", out.path, source.path)
        val text = messages.toString("UTF-8")
        // The lines refused, each once (the compiler may give several reasons for one call).
        val refused = Regex("OutOfRange.kt:(\\d+):").findAll(text).map { it.groupValues[1].toInt() }.toSortedSet()
        val calls = source.readLines().withIndex().filter { Regex("^    [a-zA-Z]+\\(").containsMatchIn(it.value) }
            .map { it.index + 1 }.toSortedSet()
        expectEqual(ExitCode.COMPILATION_ERROR, code)
        expectEqual(calls, refused)
    }
    @Test
    fun `a Java program compiles and runs on the library's class path alone`(@TempDir out: File) {
        val javac = ToolProvider.getSystemJavaCompiler()
        val messages = ByteArrayOutputStream()
        val source = File(fixtures, "java/JavaCaller.java")
        val rc = javac.run(null, messages, messages, "-Werror", "-Xlint:all", "-cp", libraryClassPath,
            "-d", out.path, source.path)
        expect(rc == 0) { "javac refused the Java program:\n$messages" }
        // Nothing names the library: the program finds the copy among the classes (inside the jar
        // for a consumer) by its unversioned name.
        val (code, printed) = runJava(out, emptyList())
        expectEqual("VERIFIED\nINVALID modified [TimeRange(firstChunk=1, lastChunk=1, startSeconds=1.0, endSeconds=2.0)]\n" +
            "excerpt: chunk 1 of 2, 1.0 to 2.0 of 2.0\nInvalidArgument: seed must be 32 bytes, got 31\n" +
            "IllegalArgumentException: keyId: 4294967296 is out of range (0 to 4294967295)\n", printed)
        expectEqual(0, code)

        // An explicit path wins over the copy inside.
        val missing = File(out, "elsewhere/liborsena_ffi.so").path
        val (refused, said) = runJava(out, listOf("-Dorsena_ffi.library=$missing"))
        expect(refused != 0 && "cannot load liborsena_ffi.so.30" in said && missing in said) { said }
    }

    @Test
    fun `a program whose first call is to the library's own interface finds the library as the first interface does`() {
        // The copy inside the jar (here, among the classes), and the file the environment names.
        val java = File(System.getProperty("java.home"), "bin/java").path
        val classes = origin(ExtFirst::class.java) + File.pathSeparator + libraryClassPath
        for (named in listOf(null, System.getenv("ORSENA_FFI_LIBRARY"))) {
            val builder = ProcessBuilder(java, "-cp", classes, ExtFirst::class.java.name, File(testData, "voice_16k.wav").path)
                .redirectErrorStream(true)
            builder.environment().remove("ORSENA_FFI_LIBRARY")
            if (named != null) builder.environment()["ORSENA_FFI_LIBRARY"] = named
            val process = builder.start()
            val printed = process.inputStream.readBytes().toString(Charsets.UTF_8)
            expect(process.waitFor(60, TimeUnit.SECONDS)) { "the program did not end" }
            expectEqual("UNSEALED" to 0, printed to process.exitValue())
        }
    }

    @Test
    fun `a program's first call loads none of Kotlin's array and string facades`(@TempDir dir: File) {
        // Their first use loads each whole (ArraysKt is 730 KB of class file, 3.5 MiB of the
        // JVM's memory): the binding's runtime and generated code keep to Java's arrays and
        // collections on the path every call runs.
        val java = File(System.getProperty("java.home"), "bin/java").path
        val classes = origin(ExtFirst::class.java) + File.pathSeparator + libraryClassPath
        val log = File(dir, "classes.txt")
        val process = ProcessBuilder(java, "-Xlog:class+load=info:file=${log.path}", "-cp", classes, ExtFirst::class.java.name,
            File(testData, "voice_16k.wav").path).redirectErrorStream(true).start()
        val printed = process.inputStream.readBytes().toString(Charsets.UTF_8)
        expect(process.waitFor(60, TimeUnit.SECONDS)) { "the program did not end" }
        expectEqual("UNSEALED" to 0, printed to process.exitValue())
        val loaded = log.readLines().mapNotNull { Regex("""\] (\S+) source:""").find(it)?.groupValues?.get(1) }.toSet()
        expect("dev.orsena.ext.OrsenaExt" in loaded) { "the class log holds no class of the binding: ${loaded.size} classes" }
        for (facade in listOf("kotlin.collections.ArraysKt", "kotlin.text.StringsKt")) {
            expect(facade !in loaded) { "$facade was loaded" }
        }
    }

    @Test
    fun `a recording five times the size of the heap is sealed and verified as a file`(@TempDir dir: File) {
        // 300 MiB of the tone, written a second at a time: this JVM does not hold it either.
        val seconds = 9830
        val input = File(dir, "long.wav")
        java.nio.channels.FileChannel.open(input.toPath(), java.nio.file.StandardOpenOption.CREATE_NEW,
            java.nio.file.StandardOpenOption.WRITE).use { out ->
            val header = java.nio.ByteBuffer.allocate(44)
            putWavHeader(header, seconds.toLong() * RATE)
            out.write(header.flip())
            val second = java.nio.ByteBuffer.wrap(makeWav(RATE), 44, 2 * RATE)
            repeat(seconds) { out.write(second.rewind().position(44)) }
        }
        val sealed = File(dir, "long.sealed.wav")
        val java = File(System.getProperty("java.home"), "bin/java").path
        val classes = origin(SmallHeap::class.java) + File.pathSeparator + libraryClassPath
        val process = ProcessBuilder(java, "-Xmx64m", "-cp", classes, SmallHeap::class.java.name, input.path, sealed.path)
            .redirectErrorStream(true).start()
        val printed = process.inputStream.readBytes().toString(Charsets.UTF_8)
        expect(process.waitFor(120, TimeUnit.SECONDS)) { "the program did not end" }
        expectEqual("VERIFIED" to 0, printed to process.exitValue())
        expect(sealed.length() > input.length()) { "sealed ${sealed.length()} bytes of ${input.length()}" }
    }

    private fun runJava(classes: File, options: List<String>): Pair<Int, String> {
        val java = File(System.getProperty("java.home"), "bin/java").path
        val command = listOf(java) + options + listOf("-cp", classes.path + File.pathSeparator + libraryClassPath,
            "JavaCaller", File(testData, "voice_16k.wav").path)
        val builder = ProcessBuilder(command).redirectErrorStream(true)
        builder.environment().remove("ORSENA_FFI_LIBRARY")
        val process = builder.start()
        val printed = process.inputStream.readBytes().toString(Charsets.UTF_8)
        expect(process.waitFor(60, TimeUnit.SECONDS)) { "the Java program did not end" }
        return process.exitValue() to printed
    }

    @Test
    fun `a JVM killed while sealFile writes leaves no file that outlives the next sealFile`(@TempDir dir: File) {
        val input = File(dir, "in/long.wav").apply { parentFile.mkdir(); writeBytes(makeWav(600 * RATE)) }
        val out = File(dir, "out").apply { mkdir() }
        val java = File(System.getProperty("java.home"), "bin/java").path
        val classes = origin(SealInto::class.java) + File.pathSeparator + libraryClassPath
        // With no unnamed files, as on a system without them, the file has a name while it is
        // written: the next sealFile into the folder removes it.
        val temporary = Regex("\\.orsena-\\d+-[0-9a-f]{12}\\.tmp")
        for ((signal, unnamed) in listOf("TERM" to true, "KILL" to true, "KILL" to false)) {
            val process = ProcessBuilder(java, "-cp", classes, SealInto::class.java.name, input.path, File(out, "sealed.wav").path,
                unnamed.toString()).redirectErrorStream(true).start()
            // Killed once it holds a file open in the output's folder: the sealed file, being written.
            val fds = File("/proc/${process.pid()}/fd")
            val deadline = System.nanoTime() + 60_000_000_000L
            while (process.isAlive && System.nanoTime() < deadline &&
                fds.listFiles().orEmpty().none { f -> runCatching { Files.readSymbolicLink(f.toPath()).toString() }
                    .getOrDefault("").startsWith(out.path + "/") }) {
                Thread.sleep(0, 200_000)
            }
            expect(process.isAlive) { "the seal ended before it was killed: ${process.inputStream.readBytes().decodeToString()}" }
            if (signal == "TERM") process.destroy() else process.destroyForcibly()
            expect(process.waitFor(60, TimeUnit.SECONDS)) { "the killed JVM did not end" }
            // Killed at any moment, it leaves nothing, or the whole sealed file once that has its
            // name; without unnamed files, also a temporary file of the library's.
            val sealed = File(out, "sealed.wav")
            val left = out.list()!!.filter { it != sealed.name }
            expect(if (unnamed) left.isEmpty() else left.size <= 1 && left.all { temporary.matches(it) }) { "left $left" }
            if (sealed.exists()) {
                val v = Orsena.verifyFile(sealed, pinnedPublicKeys = listOf(Orsena.publicKey(SEED)))
                expectEqual(dev.orsena.Verdict.VERIFIED, v.verdict)
                sealed.delete()
            }
            Orsena.sealFile(input, File(out, "next.wav"), seed = SEED)
            File(out, "next.wav").delete()
            expectEqual(emptyList<String>(), out.list()!!.toList())
        }
    }

    @Test
    @EnabledIfSystemProperty(named = "orsena.selfContained", matches = "true")
    fun `the libraries inside the jar need nothing but the C library`() {
        val libraries = File(origin(dev.orsena.Trust::class.java)).listFiles()!!
            .filter { it.name.startsWith("linux-") }.map { File(it, "liborsena_ffi.so") }
        expectEqual(setOf("linux-aarch64", "linux-x86-64"), libraries.map { it.parentFile.name }.toSet())
        for (library in libraries) {
            val process = ProcessBuilder("readelf", "-d", library.path).redirectErrorStream(true).start()
            val text = process.inputStream.readBytes().toString(Charsets.UTF_8)
            expectEqual(0, process.waitFor())
            val needed = Regex("\\(NEEDED\\)\\s+Shared library: \\[([^]]+)]").findAll(text).map { it.groupValues[1] }.toSet()
            expect(needed.isNotEmpty() && needed.all { it in C_LIBRARY }) { "$library needs $needed" }
        }
    }
}

/** Seals the file named first into the file named second, then verifies that, in a JVM whose
 * heap is far smaller than the recording: it prints the verdict, or dies of OutOfMemoryError if
 * either call holds the recording on the heap. */
object SmallHeap {
    @JvmStatic
    fun main(args: Array<String>) {
        dev.orsena.Orsena.sealFile(File(args[0]), File(args[1]), seed = SEED)
        val v = dev.orsena.Orsena.verifyFile(File(args[1]), pinnedPublicKeys = listOf(dev.orsena.Orsena.publicKey(SEED)))
        print(v.verdict)
    }
}

/** Verifies the file named first, with orsena_ext the first interface called, and prints the verdict. */
object ExtFirst {
    @JvmStatic
    fun main(args: Array<String>) {
        print(dev.orsena.Orsena.verifyFile(File(args[0])).verdict)
    }
}

/** Seals the file named first into the file named second, for a test that kills it meanwhile. */
object SealInto {
    @JvmStatic
    fun main(args: Array<String>) {
        dev.orsena.Unnamed.enabled = args[2].toBoolean()
        dev.orsena.Orsena.sealFile(File(args[0]), File(args[1]), seed = SEED)
    }
}

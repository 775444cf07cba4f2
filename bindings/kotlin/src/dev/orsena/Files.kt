// Recordings in files for the safe API: read straight into the library's memory and written
// straight from it, so that no whole recording is ever on the Java heap.
package dev.orsena

import com.sun.jna.Native
import com.sun.jna.NativeLibrary
import com.sun.jna.Platform
import java.io.Closeable
import java.io.File
import java.io.IOException
import java.nio.ByteBuffer
import java.nio.channels.FileChannel
import java.nio.file.FileAlreadyExistsException
import java.nio.file.FileSystemException
import java.nio.file.Files
import java.nio.file.LinkOption
import java.nio.file.NoSuchFileException
import java.nio.file.StandardCopyOption
import java.nio.file.StandardOpenOption
import java.nio.file.attribute.BasicFileAttributes
import java.nio.file.attribute.PosixFileAttributes
import java.nio.file.attribute.PosixFilePermission
import java.nio.file.attribute.PosixFilePermissions
import java.security.SecureRandom

/** A file changed (grew, shrank or was replaced, or was opened for writing) while it was read
 * into a call, or was open for writing elsewhere, so that it could change as it was read. */
class FileChangedException @JvmOverloads constructor(file: File, why: String = "changed while it was read") :
    IOException("$file $why")

/**
 * A regular file, open for reading, as the byte string of calls: read into each call's library
 * buffer when the call makes its arguments, and checked each time to be still the file it was
 * when opened.
 *
 * The file is read rather than mapped. A mapping would save one copy, but when another program
 * truncates the file meanwhile, the library's first touch of a page past the new end is a SIGBUS
 * inside native code, which ends the JVM; a read only sees the file end early.
 *
 * Each read checks the file's size, identity and time of change, and, where the system grants a
 * read lease ([ReadLease]), that no one has opened it for writing: a change through a shared
 * mapping keeps the size and the times, and only the lease sees it.
 */
internal class FileContents private constructor(
    private val file: File,
    private val channel: FileChannel,
    private val opened: BasicFileAttributes,
    internal val lease: ReadLease?,
) : ByteSource, Closeable {
    override val size: Long = opened.size()
    /** The recording's permission bits, which a sealed copy of it takes. */
    val permissions: Set<PosixFilePermission> = Files.getPosixFilePermissions(file.toPath())

    override fun readInto(target: ByteBuffer) = readAt(target, 0)

    /** The [length] bytes at [offset], as the byte string of a call. */
    fun range(offset: Long, length: Long): ByteSource = object : ByteSource {
        override val size: Long = length

        override fun readInto(target: ByteBuffer) = readAt(target, offset)
    }

    /** The [length] bytes at [offset], on the heap: for the few small pieces around the audio.
     * Read [HEAP_READ] bytes at a time: Java reads into the heap through a direct buffer as large
     * as the read, which it keeps for the thread's next one (a long recording's seal chunk of
     * half a megabyte stayed resident so). */
    fun read(offset: Long, length: Int): ByteArray {
        val out = ByteArray(length)
        var done = 0
        while (done < length) {
            val n = minOf(HEAP_READ, length - done)
            readAt(ByteBuffer.wrap(out, done, n), offset + done)
            done += n
        }
        return out
    }

    /** The [length] bytes at [offset] written into [target] at [at], by the file system, never
     * through the heap; then checked as every read is. */
    fun copyTo(target: FileChannel, offset: Long, length: Long, at: Long) {
        target.position(at)
        var done = 0L
        while (done < length) {
            val n = channel.transferTo(offset + done, length - done, target)
            if (n <= 0) throw FileChangedException(file)
            done += n
        }
        checkUnchanged()
    }

    /** Throws [FileChangedException] unless the file is still the one opened, as it was, and,
     * under a lease, no one opened it for writing meanwhile. */
    fun checkUnchanged() {
        if (channel.size() != size || !same(opened, attributes(file))) throw FileChangedException(file)
        if (lease != null && lease.broken()) throw FileChangedException(file, "was opened for writing while it was read")
    }

    private fun readAt(target: ByteBuffer, offset: Long) {
        var at = offset
        while (target.hasRemaining()) {
            val n = channel.read(target, at)
            if (n < 0) throw FileChangedException(file)
            at += n
        }
        checkUnchanged()
    }

    override fun close() {
        try {
            channel.close()
        } finally {
            lease?.close()
        }
    }

    override fun toString(): String = file.path

    companion object {
        private const val HEAP_READ = 64 * 1024

        /** Opens [file]: [NoSuchFileException] if there is none, [java.nio.file.AccessDeniedException]
         * if it cannot be read, [FileSystemException] if it is no regular file. */
        fun open(file: File): FileContents {
            val before = attributes(file)
            // Refused before opening: opening a pipe for reading would wait for a writer.
            if (!before.isRegularFile) throw FileSystemException(file.path, null, "not a regular file")
            val lease = ReadLease.take(file, before)
            try {
                // Through the leased descriptor where there is one, so that what is read is the
                // file the lease watches.
                val channel = FileChannel.open(lease?.path ?: file.toPath(), StandardOpenOption.READ)
                try {
                    if (channel.size() != before.size()) throw FileChangedException(file)
                    return FileContents(file, channel, before, lease)
                } catch (e: Throwable) {
                    channel.close()
                    throw e
                }
            } catch (e: Throwable) {
                lease?.close()
                throw e
            }
        }

        private fun attributes(file: File): BasicFileAttributes =
            Files.readAttributes(file.toPath(), BasicFileAttributes::class.java)

        private fun same(a: BasicFileAttributes, b: BasicFileAttributes) =
            a.fileKey() == b.fileKey() && a.size() == b.size() && a.lastModifiedTime() == b.lastModifiedTime()
    }
}

/**
 * Writes [bytes] to [output] as `orsena seal` writes a sealed file: whole or not at all, with the
 * permission bits [bits] under the umask, never looser than those of a file it replaces, and
 * replacing an existing [output] only when [overwrite] says so (what is not a regular file never).
 * The file is written with no name (O_TMPFILE, through the C library) and named once it is whole
 * and synced, so that a kill at any moment leaves nothing behind. Where the system has no such
 * files, it is written under a name of the form [TemporaryNames] knows, which the next write into
 * that folder removes once its process is gone.
 */
internal fun writeWhole(output: File, bytes: ByteBuffer, bits: Set<PosixFilePermission>, overwrite: Boolean) =
    writeWhole(output, bits, overwrite) { channel -> while (bytes.hasRemaining()) channel.write(bytes) }

/** [writeWhole] of what [write] writes into the file's channel, at any offsets. */
internal fun writeWhole(output: File, bits: Set<PosixFilePermission>, overwrite: Boolean, write: (FileChannel) -> Unit) {
    val target = output.absoluteFile
    val folder = target.parentFile
    if (!folder.isDirectory) throw NoSuchFileException(folder.path, null, "no such folder for $output")
    replaceableBits(target, overwrite)
    TemporaryNames.cleanLeftBehind(folder)
    val unnamed = Unnamed.create(folder, bits)
    var temporary: File? = null
    var placed = false
    try {
        val path = unnamed?.path ?: TemporaryNames.next(folder).also { temporary = it }.toPath()
        val options = if (unnamed != null) arrayOf(StandardOpenOption.WRITE)
        else arrayOf(StandardOpenOption.WRITE, StandardOpenOption.CREATE_NEW)
        val attributes = if (unnamed != null) arrayOf() else arrayOf(PosixFilePermissions.asFileAttribute(bits))
        Files.newByteChannel(path, setOf(*options), *attributes).use { opened ->
            val channel = opened as FileChannel
            write(channel)
            // The bits the umask left at creation, no looser than the file replaced.
            val existing = replaceableBits(target, overwrite)
            val made = Files.getPosixFilePermissions(path)
            Files.setPosixFilePermissions(path, if (existing == null) made else made.intersect(existing))
            channel.force(true)
        }
        if (unnamed != null) {
            // Named in one step, which also refuses a file that appeared meanwhile.
            if (unnamed.linkAs(target)) {
                placed = true
            } else if (!overwrite) {
                throw FileAlreadyExistsException(output.path)
            } else {
                // A link cannot replace a file: named beside it for the moment of a rename.
                val beside = TemporaryNames.next(folder)
                temporary = beside
                if (!unnamed.linkAs(beside)) throw FileAlreadyExistsException(beside.path)
            }
        }
        if (!placed) {
            val named = temporary!!
            if (overwrite) {
                replaceableBits(target, overwrite) // once more, just before it is replaced
                Files.move(named.toPath(), target.toPath(), StandardCopyOption.ATOMIC_MOVE)
            } else {
                // A link refuses to replace a file, so one that appeared meanwhile survives.
                Files.createLink(target.toPath(), named.toPath())
                named.delete()
            }
            temporary = null
        }
    } finally {
        unnamed?.close()
        temporary?.delete()
    }
    // The new name, too, survives a crash once the folder is synced. Not every system opens a
    // folder as a file; there the name reaches the disk when the file system next writes.
    try {
        FileChannel.open(folder.toPath(), StandardOpenOption.READ).use { it.force(true) }
    } catch (e: IOException) {
    }
}

/** The permission bits of the regular file at [target], null when there is none; refused when it
 * is not a regular file (renaming over a link would replace the link, not write through it), or
 * without [overwrite]. */
private fun replaceableBits(target: File, overwrite: Boolean): Set<PosixFilePermission>? {
    val found = try {
        Files.readAttributes(target.toPath(), PosixFileAttributes::class.java, LinkOption.NOFOLLOW_LINKS)
    } catch (e: NoSuchFileException) {
        return null
    }
    if (!found.isRegularFile) throw FileSystemException(target.path, null, "not a regular file, and is not replaced")
    if (!overwrite) throw FileAlreadyExistsException(target.path)
    return found.permissions()
}

/**
 * The names of the temporary files [writeWhole] gives when it must: ".orsena-PID-RANDOM.tmp"
 * beside the output. One whose process is gone was left by a kill.
 */
internal object TemporaryNames {
    private const val PREFIX = ".orsena-"
    private const val SUFFIX = ".tmp"
    private val random = SecureRandom()

    fun next(folder: File): File {
        val letters = ByteArray(6).also { random.nextBytes(it) }.joinToString("") { "%02x".format(it) }
        return File(folder, "$PREFIX${ProcessHandle.current().pid()}-$letters$SUFFIX")
    }

    fun cleanLeftBehind(folder: File) {
        val names = folder.list() ?: return
        for (name in names) {
            if (!name.startsWith(PREFIX) || !name.endsWith(SUFFIX)) continue
            val parts = name.removePrefix(PREFIX).removeSuffix(SUFFIX).split("-")
            val pid = parts.getOrNull(0)?.toLongOrNull() ?: continue
            if (parts.size != 2 || parts[1].length != 12 || ProcessHandle.of(pid).isPresent) continue
            File(folder, name).delete()
        }
    }
}

/** The few calls of Linux's C library that the JVM does not make: on x86-64 and Arm only, whose
 * constants these are; elsewhere none, and what needs them is done without. */
private object Libc {
    const val O_RDONLY_NONBLOCK_CLOEXEC = 0x800 or 0x80000
    const val F_SETOWN = 8
    const val F_SETSIG = 10
    const val F_SETLEASE = 1024
    const val F_GETLEASE = 1025
    const val F_RDLCK = 0
    const val F_UNLCK = 2
    const val SIGURG = 23
    const val EAGAIN = 11

    // O_TMPFILE | O_WRONLY | O_CLOEXEC: O_DIRECTORY, part of O_TMPFILE, differs on Arm.
    val tmpfileFlags: Int? = when {
        !Platform.isLinux() -> null
        Platform.isARM() -> 0x404000 or 0x1 or 0x80000
        Platform.isIntel() && Platform.is64Bit() -> 0x410000 or 0x1 or 0x80000
        else -> null
    }
    private val lib: NativeLibrary? = if (tmpfileFlags == null) null else
        try { NativeLibrary.getInstance(Platform.C_LIBRARY_NAME) } catch (e: UnsatisfiedLinkError) { null }
    val present = lib != null
    private val openFn = lib?.getFunction("open")
    private val fcntlFn = lib?.getFunction("fcntl")
    private val linkatFn = lib?.getFunction("linkat")
    private val closeFn = lib?.getFunction("close")

    fun open(path: String, flags: Int, mode: Int): Int = openFn!!.invokeInt(arrayOf<Any>(path, flags, mode))
    fun fcntl(fd: Int, command: Int, arg: Int): Int = fcntlFn!!.invokeInt(arrayOf<Any>(fd, command, arg))
    fun linkat(from: String, to: String, flags: Int): Int =
        linkatFn!!.invokeInt(arrayOf<Any>(-100, from, -100, to, flags)) // AT_FDCWD
    fun close(fd: Int) {
        closeFn!!.invokeInt(arrayOf<Any>(fd))
    }
}

/**
 * A read lease on a file (F_SETLEASE): granted only while no one has the file open for writing,
 * a writable shared mapping included, and broken when anyone opens it for writing or truncates
 * it. A program that opens the file for writing meanwhile waits until the lease is let go (at
 * most the system's lease-break-time). None is had on a file of another user or on a file
 * system without leases.
 */
internal class ReadLease private constructor(private val fd: Int) : Closeable {
    val path: java.nio.file.Path = java.nio.file.Paths.get("/proc/self/fd/$fd")

    /** Whether someone opened the file for writing since the lease was taken. */
    fun broken(): Boolean = Libc.fcntl(fd, Libc.F_GETLEASE, 0) != Libc.F_RDLCK

    override fun close() {
        Libc.fcntl(fd, Libc.F_SETLEASE, Libc.F_UNLCK)
        Libc.close(fd)
    }

    companion object {
        /** A lease on [file], as [opened] describes it; null where none is had. Raises
         * [FileChangedException] when the file is open for writing elsewhere. */
        fun take(file: File, opened: BasicFileAttributes): ReadLease? {
            if (!Libc.present) return null
            val fd = Libc.open(file.path, Libc.O_RDONLY_NONBLOCK_CLOEXEC, 0)
            if (fd < 0) return null // the channel's open says why
            val held = ReadLease(fd)
            val same = try {
                Files.readAttributes(held.path, BasicFileAttributes::class.java).fileKey() == opened.fileKey()
            } catch (e: IOException) {
                false
            }
            // A broken lease signals its holder, SIGIO by default, whose default action ends the
            // process: the signal is made SIGURG (ignored by default) for the moment before the
            // holder, whom the lease makes this process, is cleared.
            Libc.fcntl(fd, Libc.F_SETSIG, Libc.SIGURG)
            if (!same || Libc.fcntl(fd, Libc.F_SETLEASE, Libc.F_RDLCK) != 0) {
                val err = Native.getLastError()
                Libc.close(fd)
                if (same && err == Libc.EAGAIN) {
                    throw FileChangedException(file, "is open for writing by another program, so it could change as it is read")
                }
                return null
            }
            Libc.fcntl(fd, Libc.F_SETOWN, 0)
            return held
        }
    }
}

/** A file with no name in a folder (Linux's O_TMPFILE), reached through /proc until it is named. */
internal class Unnamed private constructor(private val fd: Int) : Closeable {
    val path: java.nio.file.Path = java.nio.file.Paths.get("/proc/self/fd/$fd")

    /** Names the file [name]; false if that name is taken. */
    fun linkAs(name: File): Boolean {
        if (Libc.linkat(path.toString(), name.path, AT_SYMLINK_FOLLOW) == 0) return true
        val err = Native.getLastError()
        if (err == EEXIST) return false
        throw IOException("$name: cannot name the sealed file (errno $err)")
    }

    override fun close() {
        Libc.close(fd)
    }

    companion object {
        /** Off, files are written as on a system that has no unnamed ones: for the tests. */
        @Volatile internal var enabled = true
        private const val AT_SYMLINK_FOLLOW = 0x400
        private const val EEXIST = 17
        private val unsupported = setOf(22, 21, 95) // EINVAL, EISDIR, EOPNOTSUPP

        /** A new file with no name in [folder], whose bits are [bits] under the umask; null where
         * the system or the file system has none. */
        fun create(folder: File, bits: Set<PosixFilePermission>): Unnamed? {
            val flags = Libc.tmpfileFlags
            if (!Libc.present || flags == null || !enabled) return null
            val fd = Libc.open(folder.path, flags, modeOf(bits))
            if (fd < 0) {
                val err = Native.getLastError()
                if (err in unsupported) return null
                throw FileSystemException(folder.path, null, "cannot create the sealed file (errno $err)")
            }
            val made = Unnamed(fd)
            if (!Files.exists(made.path)) { // no /proc to name it through
                made.close()
                return null
            }
            return made
        }

        private fun modeOf(bits: Set<PosixFilePermission>): Int =
            PosixFilePermission.values().withIndex().sumOf { (i, p) -> if (p in bits) 1 shl (8 - i) else 0 }
    }
}

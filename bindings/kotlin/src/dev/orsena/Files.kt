// Recordings in files for the safe API: read straight into the library's memory and written
// straight from it, so that no whole recording is ever on the Java heap.
package dev.orsena

import java.io.Closeable
import java.io.File
import java.io.IOException
import java.nio.ByteBuffer
import java.nio.channels.FileChannel
import java.nio.file.FileSystemException
import java.nio.file.Files
import java.nio.file.NoSuchFileException
import java.nio.file.StandardCopyOption
import java.nio.file.StandardOpenOption
import java.nio.file.attribute.BasicFileAttributes

/** A file changed (grew, shrank or was replaced) while it was read into a call. */
class FileChangedException(file: File) : IOException("$file changed while it was read")

/**
 * A regular file, open for reading, as the byte string of calls: read into each call's library
 * buffer when the call makes its arguments, and checked each time to be still the file it was
 * when opened.
 *
 * The file is read rather than mapped. A mapping would save one copy, but when another program
 * truncates the file meanwhile, the library's first touch of a page past the new end is a SIGBUS
 * inside native code, which ends the JVM; a read only sees the file end early.
 */
internal class FileContents private constructor(
    private val file: File,
    private val channel: FileChannel,
    private val opened: BasicFileAttributes,
) : ByteSource, Closeable {
    override val size: Long = opened.size()

    override fun readInto(target: ByteBuffer) {
        var at = 0L
        while (target.hasRemaining()) {
            val n = channel.read(target, at)
            if (n < 0) throw FileChangedException(file)
            at += n
        }
        if (channel.size() != size || !same(opened, attributes(file))) throw FileChangedException(file)
    }

    /** The [length] bytes at [offset], as the byte string of a call. */
    fun range(offset: Long, length: Long): ByteSource = object : ByteSource {
        override val size: Long = length

        override fun readInto(target: ByteBuffer) = readAt(target, offset)
    }

    /** The [length] bytes at [offset], on the heap: for the few small pieces around the audio. */
    fun read(offset: Long, length: Int): ByteArray {
        val out = ByteBuffer.allocate(length)
        readAt(out, offset)
        return out.array()
    }

    /** Throws [FileChangedException] unless the file is still the one opened, as it was. */
    fun checkUnchanged() {
        if (channel.size() != size || !same(opened, attributes(file))) throw FileChangedException(file)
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

    override fun close() = channel.close()

    override fun toString(): String = file.path

    companion object {
        /** Opens [file]: [NoSuchFileException] if there is none, [java.nio.file.AccessDeniedException]
         * if it cannot be read, [FileSystemException] if it is no regular file. */
        fun open(file: File): FileContents {
            val before = attributes(file)
            // Refused before opening: opening a pipe for reading would wait for a writer.
            if (!before.isRegularFile) throw FileSystemException(file.path, null, "not a regular file")
            val channel = FileChannel.open(file.toPath(), StandardOpenOption.READ)
            try {
                if (channel.size() != before.size()) throw FileChangedException(file)
                return FileContents(file, channel, before)
            } catch (e: Throwable) {
                channel.close()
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
 * Writes [bytes] to [output] whole or not at all: into a new file beside it, synced to the disk,
 * then renamed over it. On any failure the new file is removed and [output] is as it was.
 */
internal fun writeWhole(output: File, bytes: ByteBuffer) {
    val target = output.absoluteFile
    val folder = target.parentFile
    if (!folder.isDirectory) throw NoSuchFileException(folder.path, null, "no such folder for $output")
    val temporary = File.createTempFile(".${target.name}.", ".tmp", folder)
    var renamed = false
    try {
        FileChannel.open(temporary.toPath(), StandardOpenOption.WRITE).use { channel ->
            while (bytes.hasRemaining()) channel.write(bytes)
            channel.force(true)
        }
        Files.move(temporary.toPath(), target.toPath(), StandardCopyOption.ATOMIC_MOVE)
        renamed = true
    } finally {
        if (!renamed) temporary.delete()
    }
    // The rename, too, survives a crash once the folder is synced. Not every system opens a
    // folder as a file; there the rename reaches the disk when the file system next writes.
    try {
        FileChannel.open(folder.toPath(), StandardOpenOption.READ).use { it.force(true) }
    } catch (e: IOException) {
    }
}

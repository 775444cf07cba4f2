// The Kotlin side of bench/verify_peak_rss.py: one recording verified by Orsena.verifyFile
// under a circle key read from the tool's key file, as a user's program would, printing the
// verdict; the script measures the process's peak resident size.
package dev.orsena.bench

import dev.orsena.Orsena
import dev.orsena.ext.KeyKind
import java.io.File

fun main(args: Array<String>) {
    val key = Orsena.readKey(File(args[1]).toPath(), KeyKind.CIRCLE_KEY).key
    println(Orsena.verifyFile(File(args[0]), circleKeys = listOf(key)).verdict)
}

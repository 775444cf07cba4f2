// The Kotlin side of bench/verify_peak_rss.py: one recording verified by Orsena.verifyFile
// under a circle key read from the tool's key file, as a user's program would, printing the
// verdict; the script measures the process's peak resident size. With "load" after the key
// file, it only reads the key (the program's one call) and prints "loaded": the JVM's floor with
// JNA and the library loaded, beside which the verification's own memory shows.
package dev.orsena.bench

import dev.orsena.Orsena
import dev.orsena.ext.KeyKind
import java.io.File

fun main(args: Array<String>) {
    val key = Orsena.readKey(File(args[1]).toPath(), KeyKind.CIRCLE_KEY).key
    if (args.size > 2 && args[2] == "load") {
        println("loaded")
        return
    }
    println(Orsena.verifyFile(File(args[0]), circleKeys = listOf(key)).verdict)
}

// The Kotlin side of the bindings' benchmark, driven by run.py: the same requests, answered the
// same way, as the C side (bindings/bench/c_side.cc), through the Kotlin binding.
package dev.orsena.bench

import dev.orsena.Contact
import dev.orsena.SealCheck
import dev.orsena.Trust
import dev.orsena.decide
import dev.orsena.verifyWav
import java.io.File

fun main(args: Array<String>) {
    val wav = File(args[0]).readBytes()
    val trust = Trust(circleKey = ByteArray(32) { (0x40 + it).toByte() }, circleKeyId = 7u)
    val contact = Contact(alwaysSeals = true, strict = false)
    fun verify(): Double {
        val start = System.nanoTime()
        verifyWav(wav, trust)
        return (System.nanoTime() - start) / 1e9
    }
    fun decideEach(n: Int): Double {
        val start = System.nanoTime()
        repeat(n) { decide(SealCheck.ABSENT, contact) }
        return (System.nanoTime() - start) / 1e9 / n
    }
    verify() // the first call meets fresh pages
    decideEach(20000) // and the JIT compiler
    println("ready")
    while (true) {
        val line = readlnOrNull() ?: return
        val seconds = (1..3).map { if (line == "verify") verify() else decideEach(line.removePrefix("decide ").toInt()) }.min()
        println(String.format(java.util.Locale.ROOT, "%.9f", seconds))
    }
}

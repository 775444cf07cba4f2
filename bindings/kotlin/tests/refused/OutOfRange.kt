// Compiled by the test kotlin_out_of_range_refused, which expects the compiler to refuse each of
// these calls: no Kotlin value outside an argument's range has the argument's type.
import dev.orsena.SealMode
import dev.orsena.Trust
import dev.orsena.sealWav

fun refused(wav: ByteArray, key: ByteArray) {
    sealWav(wav, SealMode.CIRCLE, key, 4294967296, 0uL, 0u, 1u)
    sealWav(wav, SealMode.CIRCLE, key, -1, 0uL, 0u, 1u)
    sealWav(wav, SealMode.CIRCLE, key, 0u, -1L, 0u, 1u)
    Trust(circleKeyId = 4294967296)
}

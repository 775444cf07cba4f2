// A test runner small enough to need nothing beyond the standard library: each case runs, a
// failure is printed with its cause, and the closing line counts both.
package orsena.tests

class Suite {
    private var passed = 0
    private val failed = ArrayList<String>()

    fun case(name: String, body: () -> Unit) {
        try {
            body()
            passed++
            println("ok     $name")
        } catch (e: Throwable) {
            failed.add(name)
            println("FAILED $name")
            e.printStackTrace(System.out)
        }
    }

    fun finish(): Int {
        println("$passed passed, ${failed.size} failed")
        return if (failed.isEmpty()) 0 else 1
    }
}

fun expect(condition: Boolean, what: () -> String) {
    if (!condition) throw AssertionError(what())
}

fun <T> expectEqual(expected: T, actual: T) = expect(expected == actual) { "expected <$expected>, got <$actual>" }

inline fun <reified T : Throwable> raises(body: () -> Unit): T {
    try {
        body()
    } catch (e: Throwable) {
        if (e is T) return e
        throw AssertionError("expected ${T::class.java.name}, got $e", e)
    }
    throw AssertionError("expected ${T::class.java.name}, nothing was thrown")
}

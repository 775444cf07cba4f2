#!/usr/bin/env bash
# The JVM library as a Maven artifact: libsodium from Debian's source package for x86-64 and
# aarch64, the two self-contained libraries, then `mvn install` of dev.orsena:orsena (its JUnit
# tests included) into ~/.m2, its Maven Central bundle signed and checked, the same tests on the aarch64 library under qemu-user, then the
# consumer in examples/jvm-consumer built, shrunk with ProGuard and run from empty folders, with
# nothing of Orsena on the system.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/setup.sh --jvm --arm64

JOBS=$jobs scripts/build-libsodium.sh x86_64-linux-gnu build/libsodium/x86_64-linux-gnu &
host=$!
JOBS=$jobs scripts/build-libsodium.sh aarch64-linux-gnu build/libsodium/aarch64-linux-gnu
wait "$host"

cmake --preset jvm-aarch64 >/dev/null
cmake --build --preset jvm-aarch64 -j "$jobs" --target orsena_ffi
cmake --preset jvm >/dev/null
cmake --build --preset jvm -j "$jobs" --target orsena_maven_install
# What Maven Central would be sent: the installed POM, jar, sources and javadoc jars, signed with
# a throw-away key made for this run, and checked as the registry checks an upload.
version=$(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' build/jvm/bindings/kotlin/maven/pom.xml | head -n 1)
scripts/maven-bundle.sh "$version" build/jvm/central

# The Kotlin tests of the binding and of the safe API again, on the aarch64 library in an aarch64
# JVM under qemu-user (the tests that compile programs need a JDK, which the runtime is not).
scripts/arm64-jre.sh build/arm64-jvm
mvn -B -q -f build/jvm/bindings/kotlin/maven/pom.xml surefire:test -Djvm="$PWD/build/arm64-jvm/bin/java" \
  -Dtest='BindingTest,SafeApiTest' -Dorsena.testLibrary="$PWD/build/jvm-aarch64/ffi/liborsena_ffi.so"
echo "jvm-package: the Kotlin tests passed on the aarch64 library under qemu"

consumer=$(mktemp -d)
run=$(mktemp -d)
trap 'rm -rf "$consumer" "$run"' EXIT
cp -r examples/jvm-consumer/. "$consumer"
(cd "$consumer" && mvn -B -q -Pshrink package)
cp "$consumer/target/orsena-consumer-shrunk.jar" "$run"
# The shrunk jar alone: its manifest's class path names jars that are not beside it.
out=$(cd "$run" && env -u ORSENA_FFI_LIBRARY java -jar orsena-consumer-shrunk.jar)
echo "$out"
expected="sealed: VERIFIED
edited: ALERT, changed 1.0-2.0 s
resealing: refused, already sealed in public mode
short seed: seed must be 32 bytes, got 31"
if [ "$out" != "$expected" ]; then
  echo "jvm-package: the shrunk consumer printed something else" >&2
  exit 1
fi
echo "jvm-package: dev.orsena:orsena:$version installed and its bundle checked; the consumer ran shrunk"

#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
#   scripts/setup.sh            compiler, cmake, libsodium, GoogleTest, Google Benchmark, and
#                               for the bindings Python 3 with pytest and the venv module, a
#                               JDK and Maven (which brings Kotlin, JNA and JUnit from Maven
#                               Central), Dask's distributed scheduler for orsena.batch, and
#                               sox and ffmpeg for the test of detached seals
#   scripts/setup.sh --fuzz     also clang-19 and its runtime, for the libFuzzer targets
#   scripts/setup.sh --arm64    also the aarch64 cross toolchain, arm64 libraries and qemu-user
#   scripts/setup.sh --wasm     also clang-19 with the wasm32-wasi libc, libc++ and linker, Node
#                               and Debian's Chromium, and the source entries that let
#                               scripts/build-libsodium.sh fetch Debian's libsodium source
#   scripts/setup.sh --jvm      also what scripts/build-libsodium.sh needs to build libsodium
#                               from Debian's source package (for the jar's natives)
#   scripts/setup.sh --armhf    also the 32-bit Arm (arm-linux-gnueabihf) cross toolchain, armhf
#                               libraries and qemu-user
#   scripts/setup.sh --mca      also llvm-mca (llvm-19) and the aarch64 cross compiler, for
#                               bench/arm_mca.py
set -euo pipefail

pkgs=(g++ make cmake pkg-config libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev binutils nlohmann-json3-dev
  python3 python3-venv python3-pytest python3-distributed openjdk-17-jdk-headless maven)
# The tool's test renders the manual page that the build makes; the check of the Maven bundle
# verifies signatures.
pkgs+=(groff-base gnupg)
# Sealing with a key that stays with its keeper: the PKCS#11 header (p11-kit's), p11-kit's proxy
# module (the default module), and the keepers the tool's tests seal through: OpenSSH's agent and
# SoftHSM2's token.
pkgs+=(libp11-kit-dev p11-kit-modules openssh-client softhsm2)
# The detached-seal test re-saves, re-tags and edits a sealed recording with the tools people use.
pkgs+=(sox ffmpeg)
arm64=0
wasm=0
sources=0
armhf=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) pkgs+=(clang-19 libclang-rt-19-dev) ;;
    --arm64) arm64=1 ;;
    --wasm) wasm=1 sources=1
      pkgs+=(clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32
        libclang-rt-19-dev-wasm32 llvm-19 dpkg-dev autoconf automake libtool nodejs chromium)
      # A Node from elsewhere may bring its own npm; Debian's comes as a package of its own.
      command -v npm >/dev/null || pkgs+=(npm) ;;
    --jvm) sources=1
      pkgs+=(dpkg-dev autoconf automake libtool) ;;
    --armhf) armhf=1 ;;
    --mca) pkgs+=(llvm-19 gcc-aarch64-linux-gnu g++-aarch64-linux-gnu) ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 3 ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Another apt or dpkg run on the machine holds the lock for a while: wait for it, not fail.
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

if [ "$arm64" = 1 ]; then
  # The arm64 libraries come from Debian's multiarch packages; the dev packages used here are
  # Multi-Arch: same, so they install beside the amd64 ones. The test binaries run under qemu on
  # the multiarch loader, libc and libstdc++ (see cmake/toolchains/aarch64-linux-gnu.cmake).
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  pkgs+=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
    libc6:arm64 libstdc++6:arm64 libsodium-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
fi

if [ "$sources" = 1 ]; then
  # `apt-get source` (scripts/build-libsodium.sh) needs deb-src entries; add them for the same archives the binaries come
  # from, once.
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/orsena-deb-src.sources >/dev/null
    else
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/orsena-deb-src.list >/dev/null
    fi
    apt_get update -qq
  fi
fi

if [ "$armhf" = 1 ]; then
  # As for arm64: Debian's multiarch armhf packages, run under qemu-arm on their own loader.
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo dpkg --add-architecture armhf
  fi
  pkgs+=(gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user
    libc6:armhf libstdc++6:armhf libsodium-dev:armhf libgtest-dev:armhf libgmock-dev:armhf)
fi

missing=()
for p in "${pkgs[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  # Also fetches the arm64 package lists once the architecture has just been added.
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

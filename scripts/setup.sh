#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
#   scripts/setup.sh            compiler, cmake, libsodium, GoogleTest, Google Benchmark, and
#                               for the bindings Python 3 with pytest, a JDK, Kotlin and JNA, and
#                               Dask's distributed scheduler for orsena.batch
#   scripts/setup.sh --fuzz     also clang-19 and its runtime, for the libFuzzer targets
#   scripts/setup.sh --arm64    also the aarch64 cross toolchain, arm64 libraries and qemu-user
#   scripts/setup.sh --armhf    also the 32-bit Arm (arm-linux-gnueabihf) cross toolchain, armhf
#                               libraries and qemu-user
#   scripts/setup.sh --mca      also llvm-mca (llvm-19) and the aarch64 cross compiler, for
#                               bench/arm_mca.py
set -euo pipefail

pkgs=(g++ make cmake pkg-config libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev binutils nlohmann-json3-dev
  python3 python3-pytest python3-distributed openjdk-17-jdk-headless kotlin libjna-java)
arm64=0
armhf=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) pkgs+=(clang-19 libclang-rt-19-dev) ;;
    --arm64) arm64=1 ;;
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

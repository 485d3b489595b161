#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/CMakeLists.txt) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own build folder. Not part of the default build.
#
#   fuzz/build.sh [build-dir]        # default: build-fuzz/ beside src/
#   fuzz/run.sh [seconds-per-target] # builds, then runs every target (see run.sh)
#
# Needs clang++ and the libFuzzer runtime (Debian: clang, libclang-rt-14-dev) beside the
# project's own build dependencies.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" "${launcher[@]}" \
  -DVANTREL_SANITIZE=address,undefined -DVANTREL_BUILD_FUZZ=ON -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target fuzz_targets -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
echo "built the fuzz targets in $out/fuzz"

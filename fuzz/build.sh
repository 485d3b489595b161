#!/usr/bin/env bash
# Builds the libFuzzer target of the strict JSON text reader with clang (address and undefined
# behaviour sanitizers). Not part of the default build.
#
#   fuzz/build.sh [output-dir]                 # default: build-fuzz/ beside src/
#   mkdir -p /tmp/corpus && cp fuzz/seeds/* /tmp/corpus/
#   build-fuzz/decode_text_fuzz -dict=fuzz/json.dict -max_total_time=180 /tmp/corpus
#
# Needs clang++ and the libFuzzer runtime (Debian: clang, libclang-rt-14-dev), ICU and
# nlohmann-json3-dev.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
cxx="${CXX_FUZZ:-clang++}"
mkdir -p "$out"

"$cxx" -std=c++20 -g -O1 \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" \
  "$here/decode_text_fuzz.cpp" \
  "$root/src/serde/decode.cpp" "$root/src/serde/forms.cpp" "$root/src/serde/write.cpp" \
  "$root/src/serde/log_form.cpp" \
  $(pkg-config --cflags --libs icu-uc) \
  -o "$out/decode_text_fuzz"
echo "built $out/decode_text_fuzz"

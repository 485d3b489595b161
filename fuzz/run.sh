#!/usr/bin/env bash
# Runs every fuzz target for a time budget, a few at a time, each from its seeds plus what earlier
# runs found (kept in <build-dir>/fuzz/corpus/<target>/, outside the repository). Stops with a
# failure when any target reports a crash, a hang, a leak or a sanitizer finding; the input
# that did it is left in <build-dir>/fuzz/findings/.
#
#   fuzz/run.sh [seconds-per-target] [targets...]
#
# Environment: FUZZ_JOBS (targets run at once, default 3), FUZZ_BUILD_DIR (default build-fuzz/).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
budget="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^set(VANTREL_FUZZ_TARGETS \(.*\))$/\1/p' "$here/CMakeLists.txt"))
fi

"$here/build.sh" "$build" >/dev/null

work="$build/fuzz"
mkdir -p "$work/findings" "$work/logs"
# The targets' own temporary folders: the test support's, and any a library makes.
export VANTREL_TEST_TMP="$work/tmp" TMPDIR="$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

dict_of() {
  case "$1" in
    http_requests) echo "$here/http.dict" ;;
    panel_uploads) echo "$here/upload.dict" ;;
    otlp_logs) echo "$here/otlp.dict" ;;
    *) echo "$here/json.dict" ;;
  esac
}

run_one() {
  local target="$1"
  local corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$here/seeds/$target"/* "$corpus/" 2>/dev/null || true
  local status=0
  "$work/${target}_fuzz" -max_total_time="$budget" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
    -dict="$(dict_of "$target")" -artifact_prefix="$work/findings/${target}-" "$corpus" \
    >"$work/logs/$target.log" 2>&1 || status=$?
  local stats
  stats=$(grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' "$work/logs/$target.log" | tr '\n' ' ')
  local cov
  cov=$(grep -E '^#[0-9]+' "$work/logs/$target.log" | tail -1)
  echo "$target: exit $status; $stats; last: $cov; corpus $(ls "$corpus" | wc -l) files"
  return $status
}

export -f run_one dict_of
export here work budget
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-3}" -I{} bash -c 'run_one {}'

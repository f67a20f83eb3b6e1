#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the host's core with clang (in build-fuzz/, apart from the
# ordinary build) and runs each for a bounded time, starting from its seed corpus in
# host/fuzz/corpus/. Prints, per harness, the executions, the corpus grown and any finding;
# a crashing input is kept in build-fuzz/findings/. Exits non-zero when any harness found one.
#
#   bench/fuzz.sh [seconds per harness, default 60] [harness names...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all=(url launch_args percent local_file page_files bridge data_file render_reply)
names=("${@:-${all[@]}}")

if ! command -v clang++ >/dev/null 2>&1; then
  echo "bench/fuzz.sh: clang++ is not installed (Debian: apt-get install clang libclang-rt-dev)" >&2
  exit 2
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELLEAF_SHELL=OFF -DVELLEAF_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${names[@]/%/_fuzz}" >/dev/null

mkdir -p build-fuzz/findings
found=0
printf '%-12s %12s %8s %10s  %s\n' harness executions seconds corpus finding
for name in "${names[@]}"; do
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  log="build-fuzz/$name.log"
  status=0
  # New inputs go to the work corpus; the committed seeds are only read.
  "build-fuzz/host/fuzz/${name}_fuzz" "$work" "host/fuzz/corpus/$name" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/findings/${name}-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^stat::.*//; s/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  finding="none"
  if [ "$status" -ne 0 ]; then
    found=1
    finding=$(grep -m1 -E 'ERROR: |runtime error|deadly signal|Test unit written' "$log" || echo "exit $status")
  fi
  printf '%-12s %12s %8s %10s  %s\n' "$name" "${runs:-?}" "${took:-$seconds}" \
    "$(find "$work" -type f | wc -l)" "$finding"
done
exit "$found"

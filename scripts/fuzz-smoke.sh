#!/usr/bin/env bash
# Builds the fuzz targets with clang into FUZZ_BUILD_DIR (default:
# build-fuzz) and runs each on its seed corpus for FUZZ_SECONDS (default 10),
# all at once, so that a regression shows in every test run. New inputs go
# to a scratch directory; the corpus in the tree is only read. A crash leaves
# its input and log in that directory, which is named in the failure report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-10}
targets=(answer ini base64 codec form address postext)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DHALVORN_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target halvorn_fuzz >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/halvorn-fuzz-XXXXXX")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/new"
  dict=()
  [[ -f "$root/fuzz/$t.dict" ]] && dict=(-dict="$root/fuzz/$t.dict")
  (cd "$scratch/$t" && exec "$build/bin/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 new "$root/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -o 'Done [0-9]* runs' "$scratch/$t.log" | tail -1 || echo 'ran'), no crash"
  else
    failed=$((failed + 1))
    echo "fuzz_$t: FAILED, log and input in $scratch/$t" >&2
    tail -n 30 "$scratch/$t.log" >&2
  fi
done
[[ $failed -eq 0 ]] && rm -rf "$scratch"
# Worded unlike a test runner's summary, so that ctest's line above stays the count of the run.
echo "fuzz targets clean: $(( ${#targets[@]} - failed )) of ${#targets[@]}"
[[ $failed -eq 0 ]]

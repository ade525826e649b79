#!/usr/bin/env bash
# Configures BUILD_DIR (default: build) with the one configuration that the
# demo, the tests and the other scripts share, so that none of them makes
# another recompile the tree, and builds it: everything, or only the targets
# named with --target (and what they need). Other arguments go to cmake's
# configure step; one that changes the configuration rebuilds what it touches.
#
#   ./scripts/build.sh
#   ./scripts/build.sh --target halvorn-dns --target qelvio-standin
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
targets=()
configure=()
while (($#)); do
  case $1 in
    --target)
      [[ $# -ge 2 ]] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      configure+=("$1")
      shift
      ;;
  esac
done
# Warnings are errors for everyone: the tests need it, and a demo build with
# other flags would make them rebuild everything.
cmake -S "$root" -B "$build" -DHALVORN_WERROR=ON "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"

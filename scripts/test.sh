#!/usr/bin/env bash
# Installs what is missing, builds everything in the configuration every
# script shares (scripts/build.sh: warnings are errors) and runs every test.
# Tests start their own stand-in service on loopback; the whole run sits
# inside a virtual X display so that windowed tests have one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$root/build} "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
[[ $(id -u) -ne 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1   # the embedded browser refuses root otherwise
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@"
# The fuzz targets, briefly, each on its seed corpus.
"$root/scripts/fuzz-smoke.sh"

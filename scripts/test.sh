#!/usr/bin/env bash
# Sets up, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
stage() { echo "== test.sh: $* (at $SECONDS s)"; }
"$root/scripts/setup.sh"
stage "building"
"$root/scripts/build.sh"
build="${ZANTREL_BUILD_DIR:-$root/build}"
stage "the test suite"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
stage "killed rebuilds and seeking"
"$root/scripts/kill-test.sh" "$build/zantrel-cli"
"$root/scripts/seek-test.sh" "$build/zantrel-cli"
# Robustness: the suite under AddressSanitizer, UndefinedBehaviorSanitizer and
# (worker and hand-overs) ThreadSanitizer, then a bounded fuzzing run.
stage "sanitizers"
"$root/scripts/sanitize.sh"
stage "fuzzing"
"$root/scripts/fuzz.sh"
stage "the package"
"$root/scripts/package-test.sh"
# The Windows build of the console program and the core's tests, run under Wine.
stage "Windows"
"$root/scripts/test-windows.sh"
stage "done"

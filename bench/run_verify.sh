#!/usr/bin/env bash
# The output check benchmark: the engine_r1 transcode through the conversion component, then the
# check of its output (goal: at most 3 % of the conversion's wall time). Never part of the tests.
# Usage: bench/run_verify.sh [--repeat N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/build" mkfixture verify_bench
mkdir -p "$build/bench-media" "$build/bench-out/verify"
"$build/bin/mkfixture" --bench "$build/bench-media" >/dev/null
"$build/bin/verify_bench" "$@" "$build/bench-media/bench720p.mp4" "$build/bench-out/verify"

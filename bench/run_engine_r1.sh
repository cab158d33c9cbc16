#!/usr/bin/env bash
# The engine_r1 benchmark: writes the benchmark clips, builds, runs the engine and the bare loop
# (wall, CPU, wall/CPU, peak RSS and the ratios engine/bare), then the engine's wall/CPU and peak
# memory against their goals, on three clips: our own (bench720p.mp4, mkfixture --bench) and two
# written by another encoder with its defaults (GStreamer's x264 element: B-pictures, three
# reference pictures; tools/mkx264default): x264-420.mp4, an everyday 8-bit 4:2:0 file, and
# x264-444p10.mp4, the 10-bit 4:4:4 pictures the element picks when the source offers them. A
# run whose work did not happen (a run failed, an output missing, short or not decoding) prints
# INVALID and fails.
# Usage: bench/run_engine_r1.sh [--callgrind] [--allocs] [--cut SECONDS] [--media DIR]
#                               [engine_r1 options...]
#   --media DIR   where the clips are written (default build/bench-media)
#   --callgrind   also counts instructions of each mode under valgrind (on a cut of --cut s, default 3)
#   --allocs      also counts allocation calls of each mode under heaptrack on two cuts (2 s and 6 s);
#                 the difference divided by the extra frames is the steady state's allocations per frame
#   other options go to engine_r1 (--repeat N, -t SECONDS, --encoder-threads N)
# Wall time depends on what else runs on the machine; "loop/CPU" (the CPU time of the thread
# running the loop over all CPU time) does not, and bounds wall/CPU from below on an idle machine
# together with 1/cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
media="$build/bench-media"
out="$build/bench-out"
callgrind=0
allocs=0
cut=3
pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --callgrind) callgrind=1 ;;
    --allocs) allocs=1 ;;
    --cut) cut="$2"; shift ;;
    --media) media="$2"; shift ;;
    *) pass+=("$1") ;;
  esac
  shift
done

"$root/scripts/build" mkfixture engine_r1
mkdir -p "$media" "$out"
"$build/bin/mkfixture" --bench "$media" >/dev/null
"$root/tools/mkx264default" "$media/x264-420.mp4" 420
"$root/tools/mkx264default" "$media/x264-444p10.mp4" any
clip="$media/bench720p.mp4"
bin="$build/bin/engine_r1"

summary=()
for name in bench720p x264-420 x264-444p10; do
  echo "== $name.mp4"
  if ! "$bin" "${pass[@]}" "$media/$name.mp4" "$out" | tee "$out/table-$name.txt"; then
    echo "INVALID: $name.mp4: the runs or their outputs failed (see above)"
    exit 1
  fi
  # The engine's row against the goals: one file keeps both cores busy (wall <= 0.6 x CPU) and
  # a 720p transcode stays within 100 MiB.
  line=$(awk -v clip="$name.mp4" '$1 == "engine" && NF >= 6 {
    ratio = $4 / 100; peak = $6
    printf "%-17s goal wall/CPU <= 0.60: %.3f (%.2f of the goal, %s); goal peak memory <= 100 MiB: %.1f MiB (%.2f of the goal, %s)\n",
      clip, ratio, ratio / 0.6, (ratio <= 0.6 ? "met" : "NOT met"), peak, peak / 100, (peak <= 100 ? "met" : "NOT met")
  }' "$out/table-$name.txt")
  [ -n "$line" ] || { echo "INVALID: $name.mp4: no engine row in the table"; exit 1; }
  summary+=("$line")
done
printf '%s\n' "${summary[@]}"

if [ "$callgrind" = 1 ]; then
  echo "instructions under callgrind, first $cut s of the clip (all threads; \"job\" = run less the"
  echo "start-up and library loading measured by --only load):"
  declare -A total
  for mode in load engine bare; do
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$mode.out" \
      "$bin" --only "$mode" -t "$cut" "${pass[@]}" "$clip" "$out" >/dev/null 2>"$out/callgrind.$mode.log"
    total[$mode]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/callgrind.$mode.log")
    printf '  %-6s %15s Ir  job %15s Ir  (%s)\n' "$mode" "${total[$mode]}" \
      "$((total[$mode] - total[load]))" "$out/callgrind.$mode.out"
  done
  awk -v e="${total[engine]}" -v b="${total[bare]}" -v l="${total[load]}" \
    'BEGIN { printf "  engine/bare: whole run %.4f, job %.4f (%+.2f %%)\n", e / b, (e - l) / (b - l), ((e - l) / (b - l) - 1) * 100 }'
fi

if [ "$allocs" = 1 ]; then
  echo "allocation calls under heaptrack (2 s and 6 s cuts):"
  for mode in engine bare; do
    declare -A calls=()
    for t in 2 6; do
      rm -f "$out/heaptrack.$mode.$t".*
      heaptrack -o "$out/heaptrack.$mode.$t" "$bin" --only "$mode" -t "$t" "${pass[@]}" "$clip" "$out" \
        >/dev/null 2>&1
      calls[$t]=$(heaptrack_print -f "$out/heaptrack.$mode.$t".* 2>/dev/null |
        sed -n 's/^calls to allocation functions: \([0-9]*\).*/\1/p')
    done
    # 4 s more media: 100 pictures and about 172 MP3 frames more.
    awk -v m="$mode" -v a="${calls[2]}" -v b="${calls[6]}" \
      'BEGIN { printf "  %-6s %9d calls (2 s) %9d calls (6 s): %.1f per video frame of steady state\n", m, a, b, (b - a) / 100 }'
  done
fi

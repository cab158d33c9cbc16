#!/usr/bin/env bash
# Batch benchmark of voderave-cli convert (never part of the tests):
#  songs  40 short songs (9 s MP3) to WAV (format 527): wall/CPU with --jobs 1 (goal <= 1.15: no
#         idle time between files) and the speed-up of --jobs 2 over --jobs 1 (goal >= 1.7)
#  clips  two 10 s 720p H.264/AAC clips to MP4 (format 514) with --jobs 2: the share of both cores
#         used, CPU / (2 x wall) (goal >= 0.95), and the speed-up over --jobs 1
# Each figure is the best of --repeat runs (default 3). Other work on the machine spoils wall times.
# Usage: bench/run_batch.sh [songs|clips|all] [--repeat N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
media="$build/bench-media"
out="$build/bench-out/batch"
what=all
repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    songs|clips|all) what="$1" ;;
    --repeat) repeat="$2"; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/build" mkfixture voderave-cli
cli="$build/bin/voderave-cli"
mkdir -p "$media" "$out"
"$build/bin/mkfixture" --bench "$media" >/dev/null

# best wall and its CPU (user + system) of repeated runs: "wall cpu"
measure() {  # measure JOBS FILES...
  local jobs="$1"; shift
  local best=""
  for _ in $(seq "$repeat"); do
    rm -rf "$out/run"
    local line
    /usr/bin/time -o "$out/time" -f "%e %U %S" "$cli" convert --format "$format" --jobs "$jobs" \
      --output-dir "$out/run" "$@" >/dev/null 2>&1 || true
    line=$(tail -1 "$out/time")
    local wall cpu
    wall=$(echo "$line" | awk '{print $1}')
    cpu=$(echo "$line" | awk '{printf "%.2f", $2 + $3}')
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$wall $cpu"
    fi
  done
  echo "$best"
}

if [ "$what" = songs ] || [ "$what" = all ]; then
  songs="$media/songs"
  if [ "$(ls "$songs" 2>/dev/null | wc -l)" != 40 ]; then
    mkdir -p "$songs"
    for i in $(seq -w 1 40); do
      "$cli" run -quiet -y -i "$media/long60.mp4" -ss "$((10#$i % 30))" -t 9 -vn \
        -acodec libmp3lame -ar 44100 -ac 2 -ab 128000 "$songs/song$i.mp3" >/dev/null 2>&1
    done
  fi
  format=527
  read -r w1 c1 <<<"$(measure 1 "$songs"/*.mp3)"
  read -r w2 c2 <<<"$(measure 2 "$songs"/*.mp3)"
  echo "40 songs (9 s MP3) -> 527 WAV, best of $repeat:"
  echo "  --jobs 1: wall ${w1} s, CPU ${c1} s"
  echo "  --jobs 2: wall ${w2} s, CPU ${c2} s"
  awk -v w="$w1" -v c="$c1" 'BEGIN { r = w / c; printf "  wall/CPU with --jobs 1: %.3f  (goal <= 1.15: %s)\n", r, (r <= 1.15 ? "met" : "NOT met") }'
  awk -v a="$w1" -v b="$w2" 'BEGIN { r = a / b; printf "  speed-up of --jobs 2:   %.3f  (goal >= 1.7: %s)\n", r, (r >= 1.7 ? "met" : "NOT met") }'
fi

if [ "$what" = clips ] || [ "$what" = all ]; then
  mkdir -p "$media/clips"
  cp -f "$media/bench720p.mp4" "$media/clips/a.mp4"
  cp -f "$media/bench720p.mp4" "$media/clips/b.mp4"
  format=514
  read -r w1 c1 <<<"$(measure 1 "$media/clips/a.mp4" "$media/clips/b.mp4")"
  read -r w2 c2 <<<"$(measure 2 "$media/clips/a.mp4" "$media/clips/b.mp4")"
  echo "2 clips (10 s 720p H.264/AAC) -> 514 MP4, best of $repeat:"
  echo "  --jobs 1: wall ${w1} s, CPU ${c1} s"
  echo "  --jobs 2: wall ${w2} s, CPU ${c2} s"
  awk -v w="$w2" -v c="$c2" 'BEGIN { r = c / (2 * w); printf "  cores used with --jobs 2: %.3f  (goal >= 0.95: %s)\n", r, (r >= 0.95 ? "met" : "NOT met") }'
  awk -v a="$w1" -v b="$w2" 'BEGIN { printf "  speed-up of --jobs 2:     %.3f\n", a / b }'
fi

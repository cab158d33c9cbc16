#!/usr/bin/env bash
# Batch benchmark of voderave-cli convert (never part of the tests):
#  songs  40 short songs (9 s MP3) to WAV (format 527): wall/CPU with --jobs 1 (goal <= 1.15: no
#         idle time between files) and the speed-up of --jobs 2 over --jobs 1 (goal >= 1.7)
#  clips  two 10 s 720p H.264/AAC clips to MP4 (format 514) with --jobs 2: the share of both cores
#         used, CPU / (2 x wall) (goal >= 0.95), and the speed-up over --jobs 1
#  scaling 300, 2,400 and 19,200 files of a half-second WAV to WAV (format 527) with --jobs 2, one
#         process each: wall time per file and peak memory, and the ratios (goals: time per file
#         at 19,200 within 10 % of that at 300; peak memory at 2,400 and at 19,200 at most 16 MiB
#         above 300)
# Each figure is the best of --repeat runs (default 3; scaling runs once). Other work on the
# machine spoils wall times. Every run must end with exit 0 (each output made and read back by
# the command's check) and one output per file, else the benchmark prints INVALID and fails.
# Usage: bench/run_batch.sh [songs|clips|all|scaling] [--repeat N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
media="$build/bench-media"
out="$build/bench-out/batch"
what=all
repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    songs|clips|all|scaling) what="$1" ;;
    --repeat) repeat="$2"; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/build" mkfixture voderave-cli
cli="$build/bin/voderave-cli"
mkdir -p "$media" "$out"
"$build/bin/mkfixture" --bench "$media" >/dev/null

invalid() {
  echo "INVALID: $*"
  exit 1
}

# The run's outputs: one per source, each read back by the command (exit 0 only when all pass).
check_run() {  # check_run RC EXPECTED_COUNT
  [ "$1" = 0 ] || invalid "voderave-cli convert exited $1 (a file failed or its output did not pass the check)"
  local made
  made=$(find "$out/run" -type f | wc -l)
  [ "$made" = "$2" ] || invalid "$made outputs for $2 files"
}

# best wall and its CPU (user + system) of repeated runs, in seconds to the millisecond: "wall cpu"
measure() {  # measure JOBS FILES...
  local jobs="$1"; shift
  local best="" line rc
  for _ in $(seq "$repeat"); do
    rm -rf "$out/run"
    line=$( { TIMEFORMAT='%3R %3U %3S'; time { "$cli" convert --format "$format" --jobs "$jobs" \
      --output-dir "$out/run" "$@" >/dev/null 2>&1; echo "rc $?" >"$out/rc"; }; } 2>&1 | tail -1)
    read -r _ rc <"$out/rc"
    check_run "$rc" "$#"
    local wall cpu
    wall=$(echo "$line" | awk '{print $1}')
    cpu=$(echo "$line" | awk '{printf "%.3f", $2 + $3}')
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$wall $cpu"
    fi
  done
  echo "$best" >"$out/best"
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
  measure 1 "$songs"/*.mp3; read -r w1 c1 <"$out/best"
  measure 2 "$songs"/*.mp3; read -r w2 c2 <"$out/best"
  echo "40 songs (9 s MP3) -> 527 WAV, best of $repeat:"
  echo "  --jobs 1: wall ${w1} s, CPU ${c1} s"
  echo "  --jobs 2: wall ${w2} s, CPU ${c2} s"
  awk -v w="$w1" -v c="$c1" 'BEGIN { r = w / c; printf "  wall/CPU with --jobs 1: %.3f  (goal <= 1.15: %s)\n", r, (r <= 1.15 ? "met" : "NOT met") }'
  awk -v a="$w1" -v b="$w2" 'BEGIN { r = a / b; printf "  speed-up of --jobs 2:   %.3f  (goal >= 1.7: %s)\n", r, (r >= 1.7 ? "met" : "NOT met") }'
  # Where the speed-up can go: one song against forty splits each run into a fixed part (loading
  # the media libraries, once per process) and a part per song. --jobs 1 already overlaps the
  # opening of the next song with the conversion of this one, so its wall time per song is below
  # the CPU per song; --jobs 2 can at best share each song's CPU between both cores.
  measure 1 "$songs"/song01.mp3; read -r o1 oc1 <"$out/best"
  measure 2 "$songs"/song01.mp3; read -r o2 _ <"$out/best"
  awk -v w1="$w1" -v c1="$c1" -v o1="$o1" -v oc1="$oc1" -v w2="$w2" -v o2="$o2" 'BEGIN {
    t1 = (w1 - o1) / 39; c = (c1 - oc1) / 39; t2 = (w2 - o2) / 39; f = o1 - t1
    printf "  fixed part (one process, libraries): %.0f ms wall\n", f * 1000
    printf "  per song: --jobs 1 %.1f ms wall, %.1f ms CPU (%.2f cores); --jobs 2 %.1f ms wall\n",
      t1 * 1000, c * 1000, c / t1, t2 * 1000
    ideal = f + 40 * c / 2
    printf "  ceiling of the speed-up with both cores busy on every song: %.3f; --jobs 2 reaches %.0f %% of it\n",
      w1 / ideal, 100 * ideal / w2 }'
fi

if [ "$what" = clips ] || [ "$what" = all ]; then
  mkdir -p "$media/clips"
  cp -f "$media/bench720p.mp4" "$media/clips/a.mp4"
  cp -f "$media/bench720p.mp4" "$media/clips/b.mp4"
  format=514
  measure 1 "$media/clips/a.mp4" "$media/clips/b.mp4"; read -r w1 c1 <"$out/best"
  measure 2 "$media/clips/a.mp4" "$media/clips/b.mp4"; read -r w2 c2 <"$out/best"
  echo "2 clips (10 s 720p H.264/AAC) -> 514 MP4, best of $repeat:"
  echo "  --jobs 1: wall ${w1} s, CPU ${c1} s"
  echo "  --jobs 2: wall ${w2} s, CPU ${c2} s"
  awk -v w="$w2" -v c="$c2" 'BEGIN { r = c / (2 * w); printf "  cores used with --jobs 2: %.3f  (goal >= 0.95: %s)\n", r, (r >= 0.95 ? "met" : "NOT met") }'
  awk -v a="$w1" -v b="$w2" 'BEGIN { printf "  speed-up of --jobs 2:     %.3f\n", a / b }'
fi

if [ "$what" = scaling ]; then
  short="$media/scaling"
  mkdir -p "$short"
  [ -s "$short/short.wav" ] || "$cli" run -quiet -y -i "$media/long60.mp4" -t 0.5 -vn \
    -acodec pcm_s16le -ar 44100 -ac 2 "$short/short.wav" >/dev/null 2>&1
  format=527
  declare -A wall peak
  for n in 300 2400 19200; do
    # One folder of n names for the same half-second WAV (hard links), given as a list.
    folder="$short/n$n"
    if [ "$(ls "$folder" 2>/dev/null | wc -l)" != "$n" ]; then
      rm -rf "$folder"; mkdir -p "$folder"
      for i in $(seq -w 1 "$n"); do ln "$short/short.wav" "$folder/s$i.wav"; done
    fi
    ls "$folder"/*.wav >"$short/list$n"
    rm -rf "$out/run"
    rc=0
    /usr/bin/time -f "%e %M" -o "$out/time" "$cli" convert --format "$format" --jobs 2 \
      --from-list "$short/list$n" --output-dir "$out/run" >/dev/null 2>"$out/err" || rc=$?
    check_run "$rc" "$n"
    read -r wall[$n] peak[$n] <"$out/time"
    awk -v n="$n" -v w="${wall[$n]}" -v m="${peak[$n]}" \
      'BEGIN { printf "%6d files: wall %7.2f s, %.2f ms per file, peak memory %.1f MiB\n", n, w, 1000 * w / n, m / 1024 }'
  done
  awk -v w1="${wall[300]}" -v w3="${wall[19200]}" -v m1="${peak[300]}" -v m2="${peak[2400]}" -v m3="${peak[19200]}" 'BEGIN {
    r = (w3 / 19200) / (w1 / 300)
    printf "time per file, 19,200 against 300: %.3f  (goal <= 1.10: %s)\n", r, (r <= 1.10 ? "met" : "NOT met")
    d = (m2 - m1) / 1024; e = (m3 - m1) / 1024
    printf "peak memory, 2,400 against 300: %+.1f MiB  (goal <= 16 MiB: %s)\n", d, (d <= 16 ? "met" : "NOT met")
    printf "peak memory, 19,200 against 300: %+.1f MiB  (goal <= 16 MiB: %s)\n", e, (e <= 16 ? "met" : "NOT met") }'
fi

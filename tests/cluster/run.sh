#!/usr/bin/env bash
# The README's Slurm job array on a one-node cluster of this machine (scripts/cluster): 24 files in
# 4 shards, every file converted exactly once by the task of its shard, every output passing the
# check, each task's log naming its files; then one task cancelled in the middle of a file and its
# index run again, converting only what was missing or unfinished.
# Usage: tests/cluster/run.sh [BUILD_DIR]     (as root; scripts/test --cluster runs it)
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/cluster/run.sh"

source "$root/tests/support/checks.sh"
summary() { checks_summary cluster; }

# ---- Preparing the shared folder (before the cluster starts) ------------------------------------
if [ "${1:-}" != "--on-cluster" ]; then
  build="$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)"
  [ "$(id -u)" -eq 0 ] || { fail "the cluster's daemons run as root: run this as root"; summary; exit 1; }
  shared="$(mktemp -d /tmp/voderave-shared.XXXXXX)"
  chmod 755 "$shared"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  if ! { [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja; } >"$shared/build.log" 2>&1 ||
    ! cmake --build "$build" -j "$(nproc)" --target voderave-cli mkfixture >>"$shared/build.log" 2>&1 ||
    ! "$build/bin/mkfixture" "$build/media" >>"$shared/build.log" 2>&1; then
    fail "voderave-cli and the test media built" "$(tail -n 30 "$shared/build.log")"
    summary
    exit 1
  fi
  mkdir -p "$shared/media" "$shared/logs"
  # The clips but the transport stream whose timestamps jump by 30 s (its length is another
  # question than sharing a batch), and copies under other names: a space, Chinese and brackets
  # in a listed path.
  cp "$build"/media/*.{mkv,mp4,avi,mpg,mp3,wav,dat} "$shared/media/"
  cp "$build/media/two_audio.mkv" "$shared/media/two_audio-copy.mkv"
  cp "$build/media/h264_aac.mp4" "$shared/media/h264_aac 副本.mp4"
  cp "$build/media/mpeg4_mp3.avi" "$shared/media/mpeg4_mp3 (2).avi"
  cp "$build/media/tone44k.mp3" "$shared/media/tone44k-again.mp3"
  cp "$build/media/pal_mpeg2.mpg" "$shared/media/pal_mpeg2_copy.mpg"
  # One video long enough to be cancelled in the middle (90 s of 720p, about 5 s to convert).
  if ! "$build/bin/voderave-cli" run -i "$build/media/long90.mp4" -s 1280x720 -r 25 -vcodec mpeg4 \
    -b 3000000 -acodec aac "$shared/media/long720p.mp4" >"$shared/long.log" 2>&1; then
    fail "the long video made" "$(tail -c 2000 "$shared/long.log")"
    summary
    exit 1
  fi
  # The list in an order of its own: every shard sorts it.
  ls "$shared"/media/* | LC_ALL=C sort -r >"$shared/videos.txt"
  # The README's script with only the shared folder's path replaced.
  awk '/^    #!\/bin\/bash$/ && !done {on = 1}
       on && !/^    / {on = 0; done = 1}
       on {print substr($0, 5)}' "$root/README.md" | sed "s|/shared/|$shared/|g" >"$shared/convert.sh"
  status=0
  PATH="$build/bin:$PATH" "$root/scripts/cluster" run "$here" --on-cluster "$build" "$shared" ||
    status=$?
  if ((status == 0)); then rm -rf "$shared"; else echo "cluster: the shared folder is kept: $shared"; fi
  exit "$status"
fi

# ---- On the cluster (scripts/cluster has started it and stops it after this) -------------------
build="$2"
shared="$3"
cd "$shared" || exit 1
total="$(wc -l <videos.txt)"
grep -q -- '--array=0-3' convert.sh && grep -q -- '--shard "$SLURM_ARRAY_TASK_ID/4"' convert.sh &&
  grep -q "$shared/videos.txt" convert.sh && ((total == 24)) &&
  ok "the README's array script over $total files in 4 shards" ||
  { fail "the README's array script over 24 files in 4 shards" "$(cat convert.sh)"; summary; exit 1; }

# The shard of each file: the sorted list, every 4th from the shard's index.
LC_ALL=C sort videos.txt >sorted.txt
shard_of() { awk -v f="$1" '$0 == f {print (NR - 1) % 4}' sorted.txt; }
files_of() { awk -v s="$1" '(NR - 1) % 4 == s' sorted.txt; }
output_of() {
  local name="${1##*/}"
  echo "$shared/mp4/${name%.*}.mp4"
}
long="$shared/media/long720p.mp4"
cut_shard="$(shard_of "$long")"
long_place="$(files_of "$cut_shard" | grep -nxF "$long" | cut -d: -f1)"
# It has files before it (converted when it is cancelled) and after it (never started).
((long_place > 1 && long_place < 6)) ||
  { fail "the long video sits inside its shard (place $long_place of 6)"; summary; exit 1; }

# Waits for every task of the job to leave the queue (at most SECONDS).
wait_job() {
  local job="$1" seconds="$2" i
  for ((i = 0; i < seconds * 5; i++)); do
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}
# State and exit code of one task: "COMPLETED 0:0", "CANCELLED 0:15", ...
task_state() {
  scontrol -o show job "$1" 2>/dev/null |
    awk '{for (i = 1; i <= NF; i++) {if ($i ~ /^JobState=/) s = substr($i, 10); if ($i ~ /^ExitCode=/) e = substr($i, 10)}} END {print s, e}'
}
# A look at an output beside the program's own check: it opens, and lasts at least a second and
# no longer than its source (the source with a timestamp jump reports the jump in its length).
seconds_of() {
  "$build/bin/voderave-cli" probe "$1" 2>/dev/null |
    awk -F'[ :.]+' '/^Duration:/ {print $2 * 3600 + $3 * 60 + $4; exit}'
}
matches_source() {
  local source_seconds out_seconds
  source_seconds="$(seconds_of "$1")"
  out_seconds="$(seconds_of "$2")"
  [ -n "$out_seconds" ] && [ -n "$source_seconds" ] &&
    ((out_seconds >= 1 && out_seconds <= source_seconds + 1))
}
mtime() { stat -c %y "$1" 2>/dev/null; }

# ---- The array, with one task cancelled in the middle of the long video ------------------------
started=$SECONDS
job="$(sbatch --parsable convert.sh 2>&1)"
[[ "$job" =~ ^[0-9]+$ ]] || { fail "sbatch convert.sh" "$job"; summary; exit 1; }
ok "sbatch convert.sh: job $job"
cut_log="logs/${job}_${cut_shard}.log"
cancelled=0
for ((i = 0; i < 600; i++)); do
  if grep -qE "^\[[0-9]+/[0-9]+\] +[1-9][0-9]?%  $long\$" "$cut_log" 2>/dev/null; then
    scancel "${job}_${cut_shard}" && cancelled=1
    break
  fi
  grep -qF "$long -> " "$cut_log" 2>/dev/null && break # finished before it was seen
  sleep 0.1
done
if ((cancelled)); then
  ok "task $cut_shard cancelled while converting $(basename "$long")"
else
  fail "task $cut_shard cancelled while converting $(basename "$long")" "$(cat "$cut_log" 2>&1)"
fi
if ! wait_job "$job" 180; then
  fail "the array ends within 180 s" "$(squeue 2>&1)"
  summary
  exit 1
fi
ok "the array ended after $((SECONDS - started)) s"

for ((s = 0; s < 4; s++)); do
  state="$(task_state "${job}_${s}")"
  if ((s == cut_shard)); then
    [[ "$state" == CANCELLED* ]] && ok "task $s: $state" || fail "task $s cancelled" "$state"
  else
    [ "$state" = "COMPLETED 0:0" ] && ok "task $s: $state" || fail "task $s completed" "$state"
  fi
done

# Every file once, by the task of its shard, under its own name; nothing else written.
problems=""
while read -r source; do
  s="$(shard_of "$source")"
  out="$(output_of "$source")"
  hits="$(grep -lF "$source -> " logs/"${job}"_*.log 2>/dev/null | tr '\n' ' ')"
  if ((s == cut_shard)); then
    place="$(files_of "$s" | grep -nxF "$source" | cut -d: -f1)"
    ((place < long_place)) || continue
  fi
  [ "$hits" = "logs/${job}_${s}.log " ] || problems+="
$source: converted in [$hits], shard $s"
  grep -qF "$source -> $out  完成" "logs/${job}_${s}.log" || problems+="
$source: no line \"$source -> $out  完成\" in logs/${job}_${s}.log"
  matches_source "$source" "$out" || problems+="
$out: does not open, or its length differs from its source's"
done <sorted.txt
expected_outputs=$((total - (6 - long_place)))
written="$(ls mp4 | wc -l)"
((written == expected_outputs)) || problems+="
$written files in mp4/, expected $expected_outputs: $(ls mp4 | tr '\n' ' ')"
[ -z "$problems" ] && ok "each file converted once by its shard's task, named and checked" ||
  fail "each file converted once by its shard's task, named and checked" "$problems"

# The cancelled task: the files before the long video done, the long video's output never under
# its own name (what was written when the task was stopped is kept as "NAME(未完成).mp4"), the
# files after it not started.
partial="$(output_of "$long")"
unfinished="${partial%.*}(未完成).${partial##*.}"
before_unfinished="$(mtime "$unfinished")"
partial_seconds="$(seconds_of "$unfinished")"
if [ ! -e "$partial" ] && [ -f "$unfinished" ] && [ "${partial_seconds:-0}" -lt 89 ]; then
  ok "the cancelled file's output is kept as unfinished (${partial_seconds:-no} seconds of 90)"
else
  fail "the cancelled file's output is kept as unfinished" "$(ls -la mp4 2>&1)"
fi
declare -A kept
while read -r source; do
  out="$(output_of "$source")"
  [ -f "$out" ] && [ "$source" != "$long" ] && kept["$out"]="$(mtime "$out")"
done <sorted.txt

# ---- The cancelled index run again --------------------------------------------------------------
sleep 1 # a file written again gets a later modification time
rerun="$(sbatch --parsable --array="$cut_shard" convert.sh 2>&1)"
[[ "$rerun" =~ ^[0-9]+$ ]] || { fail "sbatch --array=$cut_shard convert.sh" "$rerun"; summary; exit 1; }
wait_job "$rerun" 120 || { fail "the rerun ends within 120 s" "$(squeue 2>&1)"; summary; exit 1; }
state="$(task_state "${rerun}_${cut_shard}")"
[ "$state" = "COMPLETED 0:0" ] && ok "rerun of task $cut_shard: $state" ||
  fail "rerun of task $cut_shard completed" "$state
$(cat "logs/${rerun}_${cut_shard}.log" 2>&1)"
rerun_log="logs/${rerun}_${cut_shard}.log"
problems=""
for out in "${!kept[@]}"; do
  [ "$(mtime "$out")" = "${kept[$out]}" ] || problems+="
$out: written again (it was finished)"
done
place=0
while read -r source; do
  place=$((place + 1))
  out="$(output_of "$source")"
  if ((place < long_place)); then
    grep -qF "$source -> $out  skipped" "$rerun_log" || problems+="
$source: no skipped line in the rerun's log"
  else
    grep -qF "$source -> $out  完成" "$rerun_log" || problems+="
$source: not converted by the rerun"
    matches_source "$source" "$out" || problems+="
$out: does not open, or its length differs from its source's"
  fi
done < <(files_of "$cut_shard")
[ "$(seconds_of "$partial")" = 90 ] && [ "$(mtime "$unfinished")" = "$before_unfinished" ] ||
  problems+="
$partial: not the whole 90 s beside the unfinished output kept as it was"
written="$(ls mp4 | wc -l)"
((written == total + 1)) || problems+="
$written files in mp4/ after the rerun, expected $total and the unfinished one: $(ls mp4 | tr '\n' ' ')"
[ -z "$problems" ] && ok "the rerun converted only the missing and unfinished outputs" ||
  fail "the rerun converted only the missing and unfinished outputs" "$problems
$(cat "$rerun_log")"

summary

#!/usr/bin/env bash
# voderave-cli watch: a file present at start goes first; files written slowly, renamed into place
# and copied in are each converted once, when complete; a file that fails stays and is reported
# once; Ctrl-C lets the running file finish, a second one stops it without leaving a partial file.
# Usage: watch_command_test.sh CLI MEDIA_DIR
source "$(dirname "$0")/script_checks.sh"
watcher=""
cleanup_extra='[ -n "$watcher" ] && kill -9 "$watcher" 2>/dev/null'
count() { grep -cF -- "$2" "$1"; }

in="$work/in" out="$work/out" done="$work/done"
mkdir -p "$in"
cp "$media/tone48k.wav" "$in/present.wav"
"$cli" watch "$in" --format 527 --output-dir "$out" --done-dir "$done" >"$work/log" 2>"$work/err" &
watcher=$!
wait_for "$work/log" "present.wav -> " || fail "a file present at start is converted" "$work/log" "$work/err"

# Written slowly: a writer that pauses longer than the settle time keeps it open.
{
  head -c 40000 "$media/mpeg4_mp3.avi"
  sleep 3
  tail -c +40001 "$media/mpeg4_mp3.avi"
} >"$in/slow.avi" &
writer=$!
sleep 2.5
if grep -qF "slow.avi" "$work/log" "$work/err"; then
  fail "a file being written is not taken while its writer pauses" "$work/log" "$work/err"
fi
wait "$writer"
# Renamed into place from a name the watch does not take, and copied in (upper-case extension).
cp "$media/tone44k.mp3" "$in/renamed.part"
mv "$in/renamed.part" "$in/renamed.mp3"
cp "$media/h264_aac.mp4" "$in/COPIED.MP4"
echo "not a video" >"$in/broken.mp4"
echo "notes" >"$in/readme.txt"
for name in slow.avi renamed.mp3 COPIED.MP4; do
  if wait_for "$work/log" "$name -> "; then ok "$name is converted"; else fail "$name is converted" "$work/log" "$work/err"; fi
done
wait_for "$work/err" "broken.mp4" || fail "a file that fails is reported" "$work/log" "$work/err"
# Several listings later nothing was taken twice.
sleep 3
kill -INT "$watcher"
wait "$watcher"
rc=$?
watcher=""
[ "$rc" = 130 ] && ok "Ctrl-C exits 130" || fail "Ctrl-C exits 130 (got $rc)" "$work/err"
[ "$(head -2 "$work/log" | tail -1)" = "converting $in/present.wav" ] && ok "the file present at start goes first" ||
  fail "the file present at start goes first" "$work/log"
for name in present.wav slow.avi renamed.mp3 COPIED.MP4 broken.mp4 readme.txt; do
  taken=$(count "$work/log" "converting $in/$name")
  want=1
  [ "$name" = readme.txt ] && want=0
  [ "$taken" = "$want" ] || fail "$name taken $taken times, expected $want" "$work/log"
done
[ "$(count "$work/err" "error: $in/broken.mp4")" = 1 ] && ok "the failed file is reported once" ||
  fail "the failed file is reported once" "$work/err"
[ -e "$in/broken.mp4" ] && [ -e "$in/readme.txt" ] && [ ! -e "$in/COPIED.MP4" ] &&
  [ -e "$done/COPIED.MP4" ] && [ -e "$done/slow.avi" ] && [ -e "$done/present.wav" ] &&
  ok "converted sources moved to --done-dir, the failed one stays" || fail "done folder" "$work/log"
ls "$in" "$done" "$out" >"$work/listing"
[ -s "$out/slow.wav" ] && [ -s "$out/renamed.wav" ] && [ -s "$out/COPIED.wav" ] && [ -s "$out/present.wav" ] &&
  [ "$(ls "$out" | wc -l)" = 4 ] && ok "one output per converted file" || fail "outputs" "$work/listing"
# The slowly written file converted whole: its 3 s, not the second of its first part.
"$cli" probe "$out/slow.wav" >"$work/probe" 2>&1
grep -qF "Duration: 00:00:03.0" "$work/probe" && ok "the slowly written file converted whole" ||
  fail "the slowly written file converted whole" "$work/probe"

# Ctrl-C while a file converts: it finishes; a second Ctrl-C stops it and removes its output.
slow=(--format 514 --set VE=H264 --set RS=640*480)
for presses in 1 2; do
  rm -rf "$in" "$out" "$done"
  mkdir -p "$in"
  cp "$media/long60.mp4" "$in/long.mp4"
  "$cli" watch "$in" "${slow[@]}" --output-dir "$out" --done-dir "$done" >"$work/log" 2>"$work/err" &
  watcher=$!
  wait_for "$work/log" "converting" || fail "the long file starts" "$work/log" "$work/err"
  # Its output is written under a temporary name until it is checked.
  for _ in $(seq 600); do [ -n "$(find "$out" -name '.long.voderave-part-*' -size +0 2>/dev/null)" ] && break; sleep 0.05; done
  kill -INT "$watcher"
  [ "$presses" = 2 ] && { wait_for "$work/err" "stopping after" 5; kill -INT "$watcher"; }
  wait "$watcher"
  rc=$?
  watcher=""
  if [ "$presses" = 1 ]; then
    [ "$rc" = 130 ] && grep -qF "long.mp4 -> $out/long.mp4  完成" "$work/log" && [ -e "$done/long.mp4" ] &&
      ok "one Ctrl-C lets the running file finish" || fail "one Ctrl-C lets the running file finish (rc $rc)" "$work/log" "$work/err"
  else
    [ "$rc" = 130 ] && grep -qF "stopped: $in/long.mp4" "$work/err" && [ -e "$in/long.mp4" ] && [ ! -e "$out/long.mp4" ] &&
      ok "a second Ctrl-C stops it, no partial output" || fail "a second Ctrl-C stops it (rc $rc)" "$work/log" "$work/err"
  fi
done

"$cli" watch "$work/absent" --format 527 --output-dir "$out" 2>"$work/err"
rc=$?
[ "$rc" = 2 ] && grep -qF "no such folder" "$work/err" && ok "a missing folder is a usage error" || fail "a missing folder (rc $rc)" "$work/err"
"$cli" watch "$media" --format 527 --output-dir "$media/" 2>"$work/err"
rc=$?
[ "$rc" = 2 ] && ok "the output folder cannot be the watched one" || fail "output folder = watched folder (rc $rc)" "$work/err"

finish

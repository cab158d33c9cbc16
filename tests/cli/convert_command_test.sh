#!/usr/bin/env bash
# voderave-cli formats CODE and convert: the sheet listing, --set by number or prefix, usage errors
# that create nothing, lists and shards, progress lines for logs, a stop that keeps partial output,
# outputs read back before they count (a failed check exits 1 with its reason), the closing counts
# and --if-exists skip.
# Usage: convert_command_test.sh CLI MEDIA_DIR
set -u
cli="$1"
media="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

check() {  # check NAME EXPECTED_RC ACTUAL_RC [FILE PATTERN]
  local name="$1" expected="$2" actual="$3"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $name: exit $actual, expected $expected"; [ $# -ge 4 ] && cat "$4"
    failures=$((failures + 1)); return
  fi
  if [ $# -ge 5 ] && ! grep -qF -- "$5" "$4"; then
    echo "FAIL $name: $4 lacks '$5':"; cat "$4"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"; passed=$((passed + 1))
}

"$cli" formats 514 >"$work/sheet" 2>&1
check "formats CODE lists the sheet" 0 $? "$work/sheet" "VB  视频比特率："
check "with the default marked" 0 0 "$work/sheet" "  * 1000 kbps (很高质量)"
"$cli" formats 527 >"$work/sheet" 2>&1
check "video lists of an audio format are marked unused" 0 $? "$work/sheet" "(not used by this format)"
"$cli" formats 99 2>"$work/err"
check "an unknown code is a usage error" 2 $? "$work/err" "unknown format code 99"

"$cli" convert --format 514 --set VB=1200 --set AB=12 --output-dir "$work/num" "$media/mpeg4_mp3.avi" >"$work/out" 2>&1
check "--set takes a leading number and a unique prefix" 0 $? "$work/out" "完成"
"$cli" convert --format 514 --set VB=1 --output-dir "$work/none" "$media/mpeg4_mp3.avi" 2>"$work/err"
check "an ambiguous value lists the candidates" 2 $? "$work/err" "1500 kbps (很高质量)"
[ -e "$work/none" ] && { echo "FAIL a usage error created the output folder"; failures=$((failures + 1)); }
"$cli" convert --format 514 --set VB=fast --output-dir "$work/none" "$media/mpeg4_mp3.avi" 2>"$work/err"
check "an unknown value lists the items" 2 $? "$work/err" 'unknown VB value "fast"'
"$cli" convert --format 514 --jobs 0 "$media/mpeg4_mp3.avi" 2>"$work/err"
check "--jobs outside 1..64 or auto" 2 $? "$work/err" "--jobs expects"

# A list with a folder in it, spread over two shards of the sorted list.
printf '%s\n' "$media/tone48k.wav" "$media/tone44k.mp3" "" "$work" "$media/mpeg4_mp3.avi" >"$work/list"
"$cli" convert --format 527 --jobs auto --from-list "$work/list" --output-dir "$work/all" >"$work/out" 2>"$work/err"
check "--from-list converts every named file" 1 $? "$work/err" "$work: is a folder, not a file"
[ "$(ls "$work/all" | wc -l)" = 3 ] || { echo "FAIL expected 3 outputs"; failures=$((failures + 1)); }
sorted=$(grep -v '^$' "$work/list" | LC_ALL=C sort)
folders=0
for shard in 0 1 2; do
  "$cli" convert --format 527 --from-list "$work/list" --shard "$shard/3" --output-dir "$work/s$shard" \
    >"$work/out$shard" 2>"$work/err$shard"
  rc=$?
  # The shard given the folder fails on it; the others convert their files.
  expected=0
  grep -qF "$work: is a folder, not a file" "$work/err$shard" && expected=1 folders=$((folders + 1))
  check "shard $shard/3 exits $expected" "$expected" "$rc" "$work/err$shard"
done
[ "$folders" = 1 ] || { echo "FAIL $folders shards reported the folder, expected 1"; failures=$((failures + 1)); }
mine=$(echo "$sorted" | sed -n '2p;' )
check "shard 1/3 takes the second of the sorted list" 0 0 "$work/out1" "$mine -> "
total=$(cat "$work/out0" "$work/out1" "$work/out2" | grep -c ' -> ')
[ "$total" = 3 ] || { echo "FAIL the shards converted $total files, expected 3"; failures=$((failures + 1)); }
"$cli" convert --format 527 --shard 3/3 "$media/tone48k.wav" 2>"$work/err"
check "a shard index must be below the count" 2 $? "$work/err" "--shard expects I/N"

# Not a terminal: plain progress lines at tenths (at 25 fps the conversion lasts long enough to
# report).
"$cli" convert --format 514 --set FR=25 --output-dir "$work/progress" "$media/long60.mp4" >"$work/out" 2>&1
check "progress lines for logs" 0 $? "$work/out" "[1/1]"

# Ctrl-C: the running file keeps its partial output under a name that says it is unfinished, the
# waiting one says it stopped.
"$cli" convert --format 514 --output-dir "$work/stop" "$media/long90.mp4" "$media/long60.mp4" \
  >"$work/out" 2>"$work/err" &
pid=$!
# Once the first output has data the run is under way (and the interrupt handler installed).
for _ in $(seq 600); do [ -n "$(find "$work/stop" -name '.long90.voderave-part-*' -size +0 2>/dev/null)" ] && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid"
check "Ctrl-C exits 130" 130 $? "$work/err" "stopped: $media/long90.mp4 (partial output kept: $work/stop/long90(未完成).mp4)"
check "a file that never started only stopped" 130 130 "$work/err" "stopped: $media/long60.mp4"
check "the closing line counts the stopped files" 130 130 "$work/err" "0 finished, 0 failed, 2 stopped"

# A damaged source converts into a file far shorter than the source says: the check fails it,
# and blames the source, which holds no more.
"$cli" convert --format 514 --output-dir "$work/bad" "$media/hostile/partial_download.mp4" "$media/tone48k.wav" \
  >"$work/out" 2>"$work/err"
check "a failed output check exits 1" 1 $? "$work/err" "$media/hostile/partial_download.mp4: 源文件不完整: 数据只到"
check "with the counts on stderr" 1 1 "$work/err" "1 finished, 1 failed, 0 stopped"

# --if-exists skip: a rerun does only what is missing or fails the check.
"$cli" convert --format 527 --output-dir "$work/skip" "$media/tone48k.wav" "$media/mpeg4_mp3.avi" \
  >"$work/out" 2>"$work/err"
check "a first run converts both" 0 $? "$work/err" "2 finished, 0 failed, 0 stopped"
touch -d "2001-01-01" "$work/skip/tone48k.wav"
head -c 20000 "$work/skip/mpeg4_mp3.wav" >"$work/part" && mv "$work/part" "$work/skip/mpeg4_mp3.wav"
"$cli" convert --format 527 --if-exists skip --output-dir "$work/skip" "$media/tone48k.wav" \
  "$media/mpeg4_mp3.avi" >"$work/out" 2>"$work/err"
check "the rerun exits 0" 0 $? "$work/err" "2 finished, 0 failed, 0 stopped"
check "a good output is skipped" 0 0 "$work/out" "$media/tone48k.wav -> $work/skip/tone48k.wav  skipped"
check "a cut-short one is converted again" 0 0 "$work/err" "converted again: $work/skip/mpeg4_mp3.wav (输出文件校验失败: 时长"
[ "$(stat -c %Y "$work/skip/tone48k.wav")" = "$(date -d 2001-01-01 +%s)" ] ||
  { echo "FAIL the skipped output was written"; failures=$((failures + 1)); }
[ "$(ls "$work/skip" | wc -l)" = 2 ] || { echo "FAIL skip made new names: $(ls "$work/skip")"; failures=$((failures + 1)); }
[ "$(stat -c %s "$work/skip/mpeg4_mp3.wav")" -gt 20000 ] ||
  { echo "FAIL the cut-short output was not made again"; failures=$((failures + 1)); }

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]

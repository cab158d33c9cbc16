#!/usr/bin/env bash
# An output shows under its name only once it passed the check. Runs of voderave-cli convert are
# killed (SIGKILL), stopped (SIGINT) and failed at several points, for a source whose header
# states its length and for ones that only let it be guessed (CBR MP3 without a length header,
# raw AAC); what is on disk afterwards, and what a rerun with each --if-exists choice does with it.
# Usage: output_commit_test.sh CLI MEDIA_DIR
set -u
cli="$1"
media="$2"
work="$(mktemp -d)"
children=()
trap 'for p in "${children[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
passed=0

fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; passed=$((passed + 1)); }
expect() {  # expect NAME CONDITION...: runs the condition
  local name="$1"; shift
  if "$@"; then ok "$name"; else fail "$name"; fi
}
parts() { find "$1" -maxdepth 1 -name '.*.voderave-part-*' 2>/dev/null | wc -l; }
no_parts() { [ "$(parts "$1")" = 0 ]; }
only() {  # only DIR NAME...: the folder (if any) holds exactly these names, hidden ones included
  local dir="$1" want=""; shift
  [ $# -gt 0 ] && want="$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' '/')"
  [ "$( [ -d "$dir" ] && cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' '/')" = "$want" ]
}
# Waits until the run's temporary output holds more than BYTES (a point of the run that comes
# whatever the machine's load); false when the run ended first.
wait_part() {  # wait_part DIR BYTES PID
  local f
  for _ in $(seq 1200); do
    f=$(find "$1" -maxdepth 1 -name '.*.voderave-part-*' -size +"$2"c 2>/dev/null | head -1)
    [ -n "$f" ] && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# A run in the background, ended at a point: kill -9 / SIGINT once its temporary output holds
# more than BYTES.
interrupt() {  # interrupt SIGNAL BYTES DIR FORMAT SOURCE [ARGS...]
  local signal="$1" bytes="$2" dir="$3" format="$4" source="$5"; shift 5
  "$cli" convert --format "$format" --output-dir "$dir" "$@" "$source" >"$work/out" 2>"$work/err" &
  local pid=$!
  children+=("$pid")
  if ! wait_part "$dir" "$bytes" "$pid"; then
    wait "$pid"
    fail "the run ended before its output held $bytes bytes"; cat "$work/err"; return 1
  fi
  kill "-$signal" "$pid"
  wait "$pid" 2>/dev/null
  return 0
}
rerun() {  # rerun CHOICE DIR FORMAT SOURCE: the exit code
  "$cli" convert --format "$1" --if-exists "$2" --output-dir "$3" "$4" >"$work/out" 2>"$work/err"
}

# Sources: known length (the header says), estimated lengths (made by another program).
known="$media/long90.mp4"
sources=("known:$known")
if command -v gst-launch-1.0 >/dev/null; then
  # 60 s of constant-bit-rate MP3 without a length header, and of raw AAC (ADTS).
  gst-launch-1.0 -q audiotestsrc num-buffers=2297 samplesperbuffer=1152 ! \
    audio/x-raw,rate=44100,channels=2 ! lamemp3enc target=bitrate bitrate=128 cbr=true ! \
    filesink location="$work/cbr.mp3" && sources+=("cbr-mp3:$work/cbr.mp3")
  gst-launch-1.0 -q audiotestsrc num-buffers=2800 samplesperbuffer=1024 ! \
    audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! audio/mpeg,stream-format=adts ! \
    filesink location="$work/raw.aac" && sources+=("raw-aac:$work/raw.aac")
else
  echo "skip estimated-length sources: gst-launch-1.0 is not installed"
fi

# Format 525 (MP3): every source has sound; its output is read back by our check.
format=525
for entry in "${sources[@]}"; do
  kind="${entry%%:*}" src="${entry#*:}"
  base="$(basename "${src%.*}")"
  name="$base.mp3"
  for point in "KILL 1000" "KILL 60000" "INT 60000"; do
    signal="${point% *}" bytes="${point#* }"
    for choice in rename overwrite skip; do
      dir="$work/run-$kind-$signal-$bytes-$choice"
      mkdir -p "$dir"
      label="$kind, $signal at $bytes bytes"
      interrupt "$signal" "$bytes" "$dir" "$format" "$src" || continue
      if [ "$signal" = KILL ]; then
        # Nothing under the final name; the temporary file of the killed run stays hidden.
        expect "$label: no output under its name, one hidden temporary file" \
          [ ! -e "$dir/$name" -a "$(parts "$dir")" = 1 ]
        # Its file is older than the next run and its process is gone: that run removes it.
      else
        expect "$label: the partial output is kept as unfinished" only "$dir" "$base(未完成).mp3"
        grep -qF "partial output kept: $dir/$base(未完成).mp3" "$work/err" ||
          { fail "$label: the stop does not name the kept file"; cat "$work/err"; }
      fi
      rerun "$format" "$choice" "$dir" "$src"
      rc=$?
      [ "$rc" = 0 ] || { fail "$label, rerun --if-exists $choice: exit $rc"; cat "$work/err"; continue; }
      if [ "$signal" = KILL ]; then
        expect "$label, rerun --if-exists $choice: the output under its own name, nothing left" \
          only "$dir" "$name"
      else
        expect "$label, rerun --if-exists $choice: the output under its own name, the unfinished kept" \
          only "$dir" "$name" "$base(未完成).mp3"
      fi
    done
  done

  # A cut-off output under the final name (a stop of an older version, a copy broken off): skip
  # knows the source's true length and converts it again; a complete one it keeps.
  dir="$work/cut-$kind"
  mkdir -p "$dir"
  interrupt INT 60000 "$dir" "$format" "$src" || continue
  mv "$dir/$base(未完成).mp3" "$dir/$name"
  rerun "$format" skip "$dir" "$src"
  rc=$?
  expect "$kind: skip converts a cut-off output again" [ "$rc" = 0 ]
  grep -qF "converted again: $dir/$name" "$work/err" || { fail "$kind: not converted again"; cat "$work/out" "$work/err"; }
  rerun "$format" skip "$dir" "$src"
  expect "$kind: and keeps the complete one" grep -qF "skipped (the output exists and passes the check)" "$work/out"
  only "$dir" "$name" || fail "$kind: skip left $(ls -A "$dir")"

  # A finished output is never replaced before its replacement passed: an overwriting run that
  # is killed or stopped leaves it as it was.
  sum="$(md5sum <"$dir/$name")"
  interrupt KILL 20000 "$dir" "$format" "$src" --if-exists overwrite &&
    expect "$kind: a killed overwrite leaves the finished file as it was" [ "$(md5sum <"$dir/$name")" = "$sum" ]
  # (Its temporary file goes now: the next run would remove it, but its size would end the wait
  # of that run's interrupt at once.)
  find "$dir" -maxdepth 1 -name '.*.voderave-part-*' -delete
  interrupt INT 20000 "$dir" "$format" "$src" --if-exists overwrite &&
    expect "$kind: so does a stopped one" [ "$(md5sum <"$dir/$name")" = "$sum" -a -e "$dir/$base(未完成).mp3" ]
  rerun "$format" rename "$dir" "$src"
  expect "$kind: rename writes beside it" \
    only "$dir" "$name" "$base(New_1).mp3" "$base(未完成).mp3"
done

# The length shown for a source whose header only guesses it is the one its packets give: 13 s of
# loud variable-rate MP3 and 26 s of quiet (1500 frames of 1152 samples at 44.1 kHz: 39.18 s),
# whose bit rate at the start says far less.
if command -v gst-launch-1.0 >/dev/null &&
  gst-launch-1.0 -q audiotestsrc num-buffers=500 samplesperbuffer=1152 wave=white-noise ! \
    audio/x-raw,rate=44100,channels=2 ! lamemp3enc target=quality quality=2 ! \
    filesink location="$work/loud.mp3" &&
  gst-launch-1.0 -q audiotestsrc num-buffers=1000 samplesperbuffer=1152 wave=silence ! \
    audio/x-raw,rate=44100,channels=2 ! lamemp3enc target=quality quality=2 ! \
    filesink location="$work/quiet.mp3"; then
  cat "$work/loud.mp3" "$work/quiet.mp3" >"$work/vbr.mp3"
  "$cli" probe "$work/vbr.mp3" >"$work/out" 2>&1
  expect "the length shown is the one the packets give" grep -q "^Duration: 00:00:39\.[12]" "$work/out"
fi

# A source that ends before the length its header states (a download broken off): the failure
# names the source and no output is left.
dir="$work/partial"
"$cli" convert --format 514 --output-dir "$dir" "$media/hostile/partial_download.mp4" >"$work/out" 2>"$work/err"
rc=$?
expect "a half-downloaded source fails" [ "$rc" = 1 ]
expect "and says the source is incomplete" grep -qF "源文件不完整" "$work/err"
expect "and leaves no output" only "$dir"

# A video source whose pictures cannot be read (an AVI written sound first, cut off after its first
# picture) fails a video format with the reason and leaves nothing; a sound format converts it.
if command -v gst-launch-1.0 >/dev/null &&
  gst-launch-1.0 -q videotestsrc num-buffers=75 ! video/x-raw,width=320,height=240,framerate=25/1 ! \
    avenc_mpeg4 ! avimux name=m ! filesink location="$work/full.avi" audiotestsrc num-buffers=150 \
    samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! lamemp3enc ! m.; then
  movi=$(grep -obUa 'movi' "$work/full.avi" | head -1 | cut -d: -f1)
  first=$(grep -obUa '00db' "$work/full.avi" | cut -d: -f1 | awk -v m="$movi" '$1 > m {print; exit}')
  size=$(od -An -tu4 -j $((first + 4)) -N4 "$work/full.avi" | tr -d ' ')
  head -c $((first + 8 + size + 300)) "$work/full.avi" >"$work/onepic.avi"
  dir="$work/onepic"
  "$cli" convert --format 514 --output-dir "$dir" "$work/onepic.avi" >"$work/out" 2>"$work/err"
  rc=$?
  expect "a source with one readable picture fails a video format" [ "$rc" = 1 ]
  expect "with the reason" grep -qF "源文件的视频画面无法读取" "$work/err"
  expect "and leaves nothing" only "$dir"
  "$cli" convert --format 525 --output-dir "$dir" "$work/onepic.avi" >"$work/out" 2>"$work/err"
  expect "a sound format converts it" [ $? = 0 -a -s "$dir/onepic.mp3" ]
fi

# An output name planted as a link (dangling, into another folder) is never written through.
dir="$work/planted"
mkdir -p "$dir" "$work/elsewhere"
ln -s "$work/elsewhere/stolen.mp3" "$dir/tone48k.mp3"
"$cli" convert --format 525 --if-exists overwrite --output-dir "$dir" "$media/tone48k.wav" >"$work/out" 2>"$work/err"
rc=$?
expect "a link at the output's name fails the file" [ "$rc" = 1 ]
expect "with the reason" grep -qF "is a symbolic link" "$work/err"
expect "nothing is written through it" [ ! -e "$work/elsewhere/stolen.mp3" -a -L "$dir/tone48k.mp3" ]
expect "and nothing is left beside it" no_parts "$dir"
"$cli" convert --format 525 --output-dir "$dir" "$media/tone48k.wav" >"$work/out" 2>"$work/err"
expect "rename chooses a new name around the link" only "$dir" tone48k.mp3 "tone48k(New_1).mp3"
expect "still without writing through it" [ ! -e "$work/elsewhere/stolen.mp3" -a -L "$dir/tone48k.mp3" ]

# Only our own leftovers go: a temporary file of a run that still goes on, a link of our pattern
# and files that only look alike stay.
dir="$work/others"
mkdir -p "$dir"
# Process ids above the largest the system gives belong to no process.
pid_max=$(cat /proc/sys/kernel/pid_max)
sleep 300 &
alive=$!
children+=("$alive")
touch -d '-1 hour' "$dir/.a.voderave-part-$alive.mp3" "$dir/.b.voderave-part-$((pid_max + 1)).mp3" \
  "$dir/c.voderave-part-1.mp3" "$dir/.d.voderave-part-x.mp3"
ln -s "$dir/c.voderave-part-1.mp3" "$dir/.e.voderave-part-$((pid_max + 2)).mp3"
"$cli" convert --format 525 --output-dir "$dir" "$media/tone48k.wav" >"$work/out" 2>"$work/err"
expect "a stale temporary file of a gone run is removed, nothing else" only "$dir" tone48k.mp3 \
  ".a.voderave-part-$alive.mp3" c.voderave-part-1.mp3 .d.voderave-part-x.mp3 ".e.voderave-part-$((pid_max + 2)).mp3"
kill "$alive"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]

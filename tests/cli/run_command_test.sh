#!/usr/bin/env bash
# voderave-cli run: exit codes and messages on real clips.
# Usage: run_command_test.sh CLI MEDIA_DIR
set -u
cli="$1"
media="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

check() {  # check NAME EXPECTED_RC ACTUAL_RC [STDERR_FILE PATTERN]
  local name="$1" expected="$2" actual="$3"
  if [ "$actual" != "$expected" ]; then
    echo "FAIL $name: exit $actual, expected $expected"; failures=$((failures + 1)); return
  fi
  if [ $# -ge 5 ] && ! grep -qF -- "$5" "$4"; then
    echo "FAIL $name: stderr lacks '$5':"; cat "$4"; failures=$((failures + 1)); return
  fi
  echo "ok   $name"; passed=$((passed + 1))
}

"$cli" run -quiet -i "$media/mpeg4_mp3.avi" -vcodec mpeg4 -b 300000 -acodec mp2 "$work/ok.mp4" 2>"$work/err"
check "a finished job exits 0" 0 $?
"$cli" probe "$work/ok.mp4" >"$work/report" 2>&1
check "its output opens" 0 $? "$work/report" "Video: mpeg4"

"$cli" run -quiet -i "$media/tone48k.wav" -aspect abc "$work/x.mp3" 2>"$work/err"
check "a refused option exits 1" 1 $? "$work/err" "error: Incorrect aspect ratio specification."

"$cli" run -quiet -i "$work/missing.avi" "$work/y.mp4" 2>"$work/err"
check "a missing input exits 1" 1 $? "$work/err" "error: $work/missing.avi: No such file or directory"

"$cli" run -quiet -i "$media/tone48k.wav" -vcodec 2>"$work/err"
check "an option without its value is a usage error" 2 $? "$work/err" "needs a value"

"$cli" run -quiet -i "$media/tone48k.wav" "-ar=44100" -ac 1 "$work/mono.wav" 2>"$work/err"
check "-name=value works" 0 $?

"$cli" run -quiet -i "$media/tone48k.wav" 2>"$work/err"
check "a job without output exits 1" 1 $? "$work/err" "error: At least one output file must be specified"

# Ctrl-C: the job stops, the output keeps its trailer, exit 130.
"$cli" run -quiet -re -i "$media/long60.mp4" -vcodec mpeg4 -acodec mp2 "$work/stopped.mkv" 2>"$work/err" &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
check "Ctrl-C exits 130" 130 $?
"$cli" probe "$work/stopped.mkv" >"$work/report" 2>&1
check "the stopped output opens" 0 $? "$work/report" "Duration: 00:00:0"

"$cli" run -quiet -i "$media/tone48k.wav" -bogus 1 "$work/bogus.wav" 2>"$work/err"
check "an option nobody knows is refused" 2 $? "$work/err" "unknown option -bogus"
"$cli" run -quiet -i "$media/tone48k.wav" -g abc "$work/g.wav" 2>"$work/err"
check "a library option with a bad value is the library's error" 1 $? "$work/err" 'Invalid value "abc" for option "g"'
"$cli" run -quiet -i "$media/tone48k.wav" -ab 64000 "$work/ok.mp4" 2>"$work/err"
check "an existing output needs -y" 2 $? "$work/err" "exists; -y overwrites it"
"$cli" run -quiet -i "$media/tone48k.wav" -y "$work/ok.mp4" 2>"$work/err"
check "-y overwrites it" 0 $?
"$cli" run >"$work/out" 2>"$work/err"
check "no arguments: usage on stderr" 2 $? "$work/err" "Usage:"
[ -s "$work/out" ] && { echo "FAIL usage went to stdout"; failures=$((failures + 1)); }
"$cli" run -quiet -i "$work" "$work/dir.wav" 2>"$work/err"
check "a folder as input says so" 1 $? "$work/err" "$work: is a folder, not a file"
"$cli" run -quiet -i "$media/tone48k.wav" /sys/voderave-test.wav 2>"$work/err"
check "system errors in the system's words" 1 $? "$work/err" "/sys/voderave-test.wav: Permission denied"

"$cli" run --help >"$work/help" 2>&1
check "--help documents run" 0 $? "$work/help" "-i FILE"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]

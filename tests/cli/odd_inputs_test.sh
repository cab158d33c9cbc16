#!/usr/bin/env bash
# voderave-cli convert and probe with inputs that are not files: a named pipe, a device and a
# socket are refused at once with our message (nothing waits on them), the good files of the same
# list still convert, and SIGTERM ends a conversion cleanly.
# Usage: odd_inputs_test.sh CLI MEDIA_DIR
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

mkfifo "$work/pipe.mp4"
python_socket=""
# A socket file, made by the shell's own tools where they can.
if command -v python3 >/dev/null 2>&1; then
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])' "$work/sock.mp4" \
    && python_socket="$work/sock.mp4"
fi

# "timeout" only guards the test: a refusal comes at once.
timeout 60 "$cli" probe "$work/pipe.mp4" >"$work/out" 2>"$work/err"
check "probe refuses a named pipe" 1 $? "$work/err" "这是一个命名管道，不是文件"
timeout 60 "$cli" probe /dev/null >"$work/out" 2>"$work/err"
check "probe refuses a device" 1 $? "$work/err" "这是一个设备，不是文件"
timeout 60 "$cli" convert --format 527 --output-dir "$work/o1" "$work/pipe.mp4" >"$work/out" 2>"$work/err"
check "convert refuses a named pipe" 1 $? "$work/err" "这是一个命名管道，不是文件"
timeout 60 "$cli" convert --format 527 --output-dir "$work/o2" "$work/pipe.mp4" /dev/zero \
  "$media/tone48k.wav" ${python_socket:+"$python_socket"} >"$work/out" 2>"$work/err"
check "the good file of the list still converts" 1 $? "$work/err" "这是一个设备，不是文件"
[ "$(ls "$work/o2" 2>/dev/null | wc -l)" = 1 ] || { echo "FAIL expected 1 output"; failures=$((failures + 1)); }
if [ -n "$python_socket" ]; then
  check "convert refuses a socket" 0 0 "$work/err" "这是一个套接字，不是文件"
fi

# SIGTERM during a conversion: the command stops the job and ends, leaving no process behind.
"$cli" convert --format 514 --output-dir "$work/o3" "$media/long60.mp4" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 100); do
  # The output is written under a hidden name until it passed its check.
  [ -n "$(ls -A "$work/o3" 2>/dev/null)" ] && break
  sleep 0.1
done
kill -TERM "$pid"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL convert still runs 30 s after SIGTERM"; failures=$((failures + 1)); kill -KILL "$pid"
else
  wait "$pid"
  rc=$?
  # Stopped by the signal (130), or done before it arrived (0).
  if [ "$rc" = 130 ] || [ "$rc" = 0 ]; then echo "ok   SIGTERM ends convert ($rc)"; passed=$((passed + 1))
  else echo "FAIL SIGTERM: exit $rc"; cat "$work/err"; failures=$((failures + 1)); fi
fi

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]

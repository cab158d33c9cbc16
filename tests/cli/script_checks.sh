# Sourced by the command-line test scripts: arguments, a work folder removed at the end, and the
# pass/fail count. Usage: source script_checks.sh CLI MEDIA_DIR; ... ; finish
set -u
cli="$1"
media="$2"
work="$(mktemp -d)"
cleanup_extra=":"
trap 'eval "$cleanup_extra"; rm -rf "$work"' EXIT
failures=0
passed=0

ok() { echo "ok   $1"; passed=$((passed + 1)); }
# fail NAME [FILE...]: the files are shown to tell why.
fail() { echo "FAIL $1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; failures=$((failures + 1)); }
# wait_for FILE TEXT [SECONDS]: until FILE holds TEXT.
wait_for() {
  for _ in $(seq $((${3:-20} * 10))); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
finish() {
  echo "$passed passed, $failures failed"
  [ "$failures" -eq 0 ]
}

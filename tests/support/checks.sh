# Sourced by the shell test scripts that run as root outside ctest (the package, the cluster):
# each check prints one "ok"/"FAIL" line and is counted.
passed=0
failed=0
ok() {
  passed=$((passed + 1))
  echo "ok   $1"
}
# fail NAME [OUTPUT]: OUTPUT (what tells why) is shown indented below.
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
  [ -z "${2:-}" ] || sed 's/^/     | /' <<<"$2"
}
# check NAME COMMAND...: passes when COMMAND succeeds; its output is shown when it fails.
check() {
  local name="$1" output
  shift
  if output="$("$@" 2>&1)"; then ok "$name"; else fail "$name" "$output"; fi
}
# checks_summary WHAT: prints the count; succeeds when something passed and nothing failed.
checks_summary() {
  echo "$1: $passed passed, $failed failed"
  ((failed == 0 && passed > 0))
}

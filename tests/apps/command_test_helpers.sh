# Helpers of the command's script tests; sourced by them, not run alone (the name does not end
# in _test.sh). Sets `orvane`, `server_program` and `work` (a temporary directory, removed at
# exit unless KEEP_WORK is set), counts failures in `failures`, and defines fail, expect_exit,
# json_check and stop_server. A test starts its fake server itself (`server_pid`).

orvane="${ORVANE_BINARY_DIR:?}/orvane"
server_program="${ORVANE_TOOLS_DIR:?}/fake_model_server"
work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_exit CODE NAME -- COMMAND...: runs COMMAND, checks its exit code.
expect_exit() {
  local expected=$1 name=$2
  shift 3
  local code=0
  "$@" >"$work/out" 2>"$work/err" || code=$?
  if [[ "$code" != "$expected" ]]; then
    fail "$name: exit $code, expected $expected"
    sed 's/^/    /' "$work/err" >&2
  fi
}

# json_check FILE PYTHON-EXPRESSION NAME: the expression, over the document `d`, must be true.
json_check() {
  python3 - "$1" "$2" "$3" <<'PY' || fail "$3"
import json, sys
d = json.load(open(sys.argv[1]))
ok = eval(sys.argv[2])
if not ok:
    print("    expression false: " + sys.argv[2], file=sys.stderr)
    sys.exit(1)
PY
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

#!/usr/bin/env bash
# End to end through the real `orvane` binary: exit codes, offline and model runs against the
# fake model server on 127.0.0.1, file selection in a git work tree, --jobs, a failing file, an
# interrupted run, refused credentials, and identifiers that do not depend on the checkout.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/command_test_helpers.sh"
unset GEMINI_API_KEY GOOGLE_API_KEY OPENAI_API_KEY
# Each fake server starts with an empty answer cache (see start_server).
export XDG_CACHE_HOME="$work/cache-home"

make_fixture() {
  local root=$1
  mkdir -p "$root/src" "$root/py" "$root/web"
  printf '#include "util.h"\n#include "missing.h"\nint main(void) { return 0; }\n' >"$root/src/main.c"
  printf 'int util(void);\n' >"$root/src/util.h"
  printf 'from . import b\n\ndef a():\n    return b.b()\n' >"$root/py/a.py"
  printf 'from . import a\n\ndef b():\n    return 1\n' >"$root/py/b.py"
  : >"$root/py/__init__.py"
  printf "import { x } from './gone.js';\nexport const y = x;\n" >"$root/web/app.js"
  printf 'Notes, not code.\n' >"$root/README.txt"
}

start_server() {
  rm -rf "$work/port" "$work/stats" "$XDG_CACHE_HOME"
  "$server_program" --port-file "$work/port" --stats-file "$work/stats" "$@" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  base_url="http://127.0.0.1:$(cat "$work/port")"
}

project="$work/project"
make_fixture "$project"

# --- help, version and usage errors -------------------------------------------------------
expect_exit 0 "--help" -- "$orvane" --help
expect_exit 0 "review --help" -- "$orvane" review --help
grep -q -- "--fail-on" "$work/out" || fail "review --help lists --fail-on"
expect_exit 0 "--version" -- "$orvane" --version
grep -Eq '^orvane [0-9]+\.[0-9]+\.[0-9]+' "$work/out" || fail "--version prints the version"

printf 'jobs = 4\nfail-on = [\n' >"$work/bad.toml"
usage_cases=(
  "a missing path|review $work/none --json $work/u.json"
  "a file as path|review $project/src/main.c --json $work/u.json"
  "jobs 0|review $project --jobs 0 --json $work/u.json"
  "an unknown severity|review $project --fail-on severe --json $work/u.json"
  "an unknown provider|review $project --provider other --json $work/u.json"
  "openai without a model|review $project --provider openai --json $work/u.json"
  "openai without a base URL or a key|review $project --provider openai --model m --json $work/u.json"
  "an unknown flag|review $project --colour --json $work/u.json"
  "malformed TOML|review $project --config $work/bad.toml --json $work/u.json"
)
for case in "${usage_cases[@]}"; do
  name=${case%%|*}
  read -r -a args <<<"${case#*|}"
  expect_exit 2 "$name" -- "$orvane" "${args[@]}"
  [[ $(wc -l <"$work/err") -le 2 ]] || fail "$name: a short error, got $(cat "$work/err")"
  [[ ! -e "$work/u.json" ]] || fail "$name: nothing is written"
done
"$orvane" review "$project" --config "$work/bad.toml" >"$work/out" 2>&1 || true
grep -q "bad.toml:2" "$work/out" || fail "a TOML error names the file and the line"

# --- offline -------------------------------------------------------------------------------
expect_exit 0 "offline review" -- "$orvane" review "$project" --json "$work/offline.json" --no-progress
grep -q "GEMINI_API_KEY" "$work/err" || fail "offline without a key says how to set one"
json_check "$work/offline.json" 'd["settings"]["model_analysis"] is False' "offline: model analysis off"
json_check "$work/offline.json" 'd["complete"] is True' "offline: complete"
json_check "$work/offline.json" \
  'any(b["description"] == "Import introuvable: `missing.h` à la ligne 2" and b["file_path"] == "src/main.c" for b in d["bugs"])' \
  "offline: the missing include is a bug"
json_check "$work/offline.json" '["py/a.py", "py/b.py"] in d["structure"]["cycles"]' "offline: the import cycle"
json_check "$work/offline.json" \
  'any(s["path"] == "README.txt" for s in d["skipped"])' "offline: a file without a language is skipped"
expect_exit 1 "offline --fail-on medium" -- "$orvane" review "$project" --fail-on medium -q

# A baseline written by one run suppresses its bugs in the next: they no longer fail --fail-on.
expect_exit 0 "write a baseline" -- "$orvane" review "$project" -q --write-baseline "$work/baseline.json"
expect_exit 0 "a baselined run passes --fail-on" -- "$orvane" review "$project" -q --fail-on medium \
  --baseline "$work/baseline.json" --json "$work/baselined.json"
json_check "$work/baselined.json" 'len(d["suppressions"]) == len(d["bugs"]) > 0' "every bug is suppressed by the baseline"
# An inline comment suppresses its own file's bug, with its reason.
missing_id=$(python3 -c 'import json,sys; print(next(b["id"] for b in json.load(open(sys.argv[1]))["bugs"] if b["file_path"] == "src/main.c"))' "$work/offline.json")
cp -r "$project" "$work/commented"
printf '// orvane-ignore: %s generated at build time\n' "$missing_id" >>"$work/commented/src/main.c"
expect_exit 0 "inline suppression" -- "$orvane" review "$work/commented" -q --json "$work/commented.json"
json_check "$work/commented.json" \
  "any(s['bug_id'] == '$missing_id' and s['source'] == 'inline' and s['reason'] == 'generated at build time' for s in d['suppressions'])" \
  "an inline comment suppresses its bug with its reason"
# A report that cannot be written: exit 3, and what was at its place stays.
mkdir -p "$work/taken.json"
expect_exit 3 "an unwritable report" -- "$orvane" review "$project" -q --json "$work/taken.json"
[[ -d "$work/taken.json" ]] || fail "an unwritable report leaves what was there"

# The same project elsewhere, reviewed from another directory: the same identifiers.
cp -r "$project" "$work/elsewhere"
(cd "$work" && "$orvane" review elsewhere --json "$work/elsewhere.json" -q >/dev/null 2>&1) ||
  fail "review from another directory"
python3 - "$work/offline.json" "$work/elsewhere.json" <<'PY' || fail "identifiers are the same from two locations"
import json, sys
a, b = (sorted(x["id"] for x in json.load(open(p))["bugs"]) for p in sys.argv[1:])
sys.exit(0 if a == b and a else 1)
PY

# JSON on standard output stays clean: the summary moves to standard error.
"$orvane" review "$project" --json - --no-progress 2>/dev/null | python3 -c 'import json,sys; json.load(sys.stdin)' ||
  fail "--json - writes only JSON on stdout"

# --- a git work tree: .gitignore and .orvaneignore -----------------------------------------
repo="$work/repo"
make_fixture "$repo"
mkdir -p "$repo/gen"
printf 'int generated;\n' >"$repo/gen/out.c"
printf 'int secret;\n' >"$repo/src/private.c"
printf 'gen/\n' >"$repo/.gitignore"
printf 'src/private.c\n' >"$repo/.orvaneignore"
git -C "$repo" init -q
git -C "$repo" add -A
expect_exit 0 "git review" -- "$orvane" review "$repo" --json "$work/git.json" -q
json_check "$work/git.json" 'not any(a["file_path"].startswith("gen/") for a in d["analyses"])' ".gitignore honoured"
json_check "$work/git.json" \
  'not any(a["file_path"] == "src/private.c" for a in d["analyses"]) and any(s["path"] == "src/private.c" and s["reason"] == "orvaneignore" for s in d["skipped"])' \
  ".orvaneignore honoured and counted"

# --- with the model (the fake server) ------------------------------------------------------
export GEMINI_API_KEY=test-key-for-the-fake-server
start_server
expect_exit 0 "model review" -- "$orvane" review "$project" --base-url "$base_url" --json "$work/model.json" -q
json_check "$work/model.json" 'd["settings"]["model_analysis"] is True and d["complete"] is True' "model: complete"
json_check "$work/model.json" \
  'len([b for b in d["bugs"] if b["severity"] == "high" and b["bug_type"] == "risk"]) == 5' "model: the risks are bugs"
json_check "$work/model.json" \
  'next(b for b in d["bugs"] if b["file_path"] == "src/util.h" and b["bug_type"] == "risk")["impacted_files"] == ["src/main.c"]' \
  "model: a bug in util.h reaches main.c"
json_check "$work/model.json" 'd["usage"]["calls"] == 5' "model: five calls (the empty file needs none)"
expect_exit 1 "model --fail-on high" -- "$orvane" review "$project" --base-url "$base_url" --fail-on high -q
stop_server

# An OpenAI-compatible server (a local one needs no key): the same review through
# /v1/chat/completions; --model is required.
start_server --protocol openai
expect_exit 2 "openai without --model" -- "$orvane" review "$project" --provider openai --base-url "$base_url/v1" -q
grep -q -- "--model" "$work/err" || fail "openai without --model: says so"
expect_exit 0 "openai review" -- "$orvane" review "$project" --provider openai --base-url "$base_url/v1" --model local-model --json "$work/openai.json" -q
json_check "$work/openai.json" 'd["complete"] is True and len([b for b in d["bugs"] if b["severity"] == "high" and b["bug_type"] == "risk"]) == 5' "openai: complete, the risks are bugs"
json_check "$work/stats" 'd["requests"] == 5' "openai: five requests"
stop_server

# --tools: the model searches (allowed) and reads /etc/passwd (denied, and told so); every call
# is counted, listed with -v, and billed as model requests. write_file is never offered.
start_server --mode tools
expect_exit 0 "--tools" -- "$orvane" review "$project" --base-url "$base_url" --tools -v \
  --no-progress --json "$work/tools.json"
grep -q "^Tool calls: 10 (5 denied, 0 errors)" "$work/out" || fail "--tools: the summary counts the calls"
json_check "$work/tools.json" 'd["complete"] is True and all(a["success"] for a in d["analyses"])' \
  "--tools: every file analysed after its tool calls"
json_check "$work/tools.json" \
  'd["tool_calls"]["calls"] == 10 and d["tool_calls"]["denied"] == 5 and d["tool_calls"]["errors"] == 0' \
  "--tools: calls, denied and errors counted"
json_check "$work/tools.json" \
  'len(d["tool_calls"]["transcript"]) == 10 and {e["status"] for e in d["tool_calls"]["transcript"]} == {"SUCCESS", "DENIED"}' \
  "--tools -v: the transcript of calls"
json_check "$work/tools.json" 'd["usage"]["calls"] == 10' "--tools: two model requests per file"
expect_exit 0 "--tools --max-tool-calls 1" -- "$orvane" review "$project" --base-url "$base_url" \
  --tools --max-tool-calls 1 -q --json "$work/tools1.json"
json_check "$work/tools1.json" \
  'd["tool_calls"]["calls"] == 5 and d["tool_calls"]["denied"] == 0 and d["tool_calls"]["transcript"] == []' \
  "--max-tool-calls 1: the second call of each file is refused, not run"
json_check "$work/model.json" '"tool_calls" not in d' "without --tools: no tool calls in the report"
stop_server

# --jobs: the server never sees more requests at once than allowed.
start_server --delay-ms 300
expect_exit 0 "--jobs 2" -- "$orvane" review "$project" --base-url "$base_url" --jobs 2 -q
json_check "$work/stats" 'd["max_in_flight"] == 2' "--jobs 2: at most two requests at once"
stop_server

# A file that fails is kept as a failed analysis; the run goes on and ends incomplete.
start_server --fail-path "web/app.js"
expect_exit 3 "a failing file" -- "$orvane" review "$project" --base-url "$base_url" --max-retries 0 --json "$work/failed.json" -q
json_check "$work/failed.json" \
  'd["complete"] is False and [a["file_path"] for a in d["analyses"] if not a["success"]] == ["web/app.js"] and len(d["analyses"]) == 6' \
  "a failing file is reported as failed, the others are analysed"
stop_server

# An empty answer is a failure, never a silent success.
start_server --mode blank
expect_exit 3 "blank answers" -- "$orvane" review "$project" --base-url "$base_url" -q
stop_server

# Refused credentials stop the run at the first answer.
start_server --mode forbidden
expect_exit 3 "refused credentials" -- "$orvane" review "$project" --base-url "$base_url" --jobs 1 --json "$work/forbidden.json" -q
json_check "$work/stats" 'd["requests"] == 1' "refused credentials: one request only"
json_check "$work/forbidden.json" '"credentials" in d["incomplete_reason"]' "refused credentials: said in the report"
stop_server

# Ctrl-C while the server holds every answer: an incomplete report and exit 3.
start_server --mode hold
code=0
"$orvane" review "$project" --base-url "$base_url" --jobs 2 --json "$work/interrupted.json" -q \
  >"$work/out" 2>"$work/err" &
review_pid=$!
for _ in $(seq 200); do
  [[ -s "$work/stats" ]] && python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))["requests"] >= 2 else 1)' "$work/stats" 2>/dev/null && break
  sleep 0.05
done
kill -INT "$review_pid"
wait "$review_pid" || code=$?
[[ "$code" == 3 ]] || fail "interrupted: exit $code, expected 3"
json_check "$work/interrupted.json" 'd["complete"] is False and d["incomplete_reason"] == "interrupted"' \
  "interrupted: the report says so"
stop_server

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all review command checks passed"

#!/usr/bin/env bash
# End to end through the real `orvane pr` binary on a fixture repository (two commits on a
# branch, a rename, a deletion, a binary file, an uncommitted edit), with the fake model server:
# a schema-valid answer becomes the reports and is answered from the cache the next time, an
# invalid one is asked again then fails naming its fields (and is never cached), a large change
# is reviewed in parts and merged, the model may read and search the project (--tools), and
# usage errors write nothing.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/command_test_helpers.sh"
unset GEMINI_API_KEY GOOGLE_API_KEY
# Each fake server starts with an empty answer cache, unless KEEP_CACHE is set.
export XDG_CACHE_HOME="$work/cache-home"

start_server() {
  [[ -n "${KEEP_CACHE:-}" ]] || rm -rf "$XDG_CACHE_HOME"
  rm -f "$work/port" "$work/stats" "$work/prompts"
  "$server_program" --port-file "$work/port" --stats-file "$work/stats" \
    --prompt-log "$work/prompts" "$@" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  base_url="http://127.0.0.1:$(cat "$work/port")"
}

g() { git -C "$repo" -c user.name=t -c user.email=t@example.com -c commit.gpgsign=false "$@"; }

repo="$work/repo"
mkdir -p "$repo/src"
g init -q -b main
printf 'int util(void);\n' >"$repo/src/util.h"
printf '#include "util.h"\nint main(void) { return util(); }\n' >"$repo/src/main.c"
printf '#include "util.h"\n/* long enough for git to see the rename */\nint moved(void) {\n  return util() + 1;\n}\n' >"$repo/src/old.c"
printf 'int gone(void) { return 0; }\n' >"$repo/src/gone.c"
g add -A
g commit -q -m base
g checkout -q -b feature
printf 'int util(void);\nint util_checked(int value);\n' >"$repo/src/util.h"
g mv src/old.c src/moved.c
g rm -q src/gone.c
printf '\x89PNG\x00\x00\x01' >"$repo/logo.png"
g add -A
g commit -q -m "first change"
printf '#include "util.h"\nint extra(void) { return util_checked(1); }\n' >"$repo/src/extra.c"
g add -A
g commit -q -m "second change"
printf '#include "util.h"\nint main(void) { return util_checked(2); }\n' >"$repo/src/main.c"

# --- usage errors write nothing ------------------------------------------------------------
expect_exit 0 "pr --help" -- "$orvane" pr --help
grep -q -- "--fail-on-request-changes" "$work/out" || fail "pr --help lists --fail-on-request-changes"
usage_cases=(
  "a bad --base|pr $repo --base no-such-branch"
  "an option as --base|pr $repo --base --output=x"
  "not a git work tree|pr $work"
  "--staged with --committed-only|pr $repo --staged --committed-only"
  "an unknown severity|pr $repo --fail-on severe"
  "an impact depth of 0|pr $repo --max-impact-depth 0"
)
for case in "${usage_cases[@]}"; do
  name=${case%%|*}
  read -r -a args <<<"${case#*|}"
  expect_exit 2 "$name" -- "$orvane" "${args[@]}" --json "$work/u.json" --markdown "$work/u.md"
  [[ ! -e "$work/u.json" && ! -e "$work/u.md" ]] || fail "$name: nothing is written"
done
grep -q "no-such-branch" <("$orvane" pr "$repo" --base no-such-branch 2>&1) ||
  fail "a bad --base is named"

# --- offline: the change and its reach, no model ---------------------------------------------
expect_exit 0 "offline pr" -- "$orvane" pr "$repo" --json "$work/offline.json" -q
json_check "$work/offline.json" 'd["settings"]["model_analysis"] is False and d["result"] is None' "offline: no model"
json_check "$work/offline.json" 'd["base"] == "main" and d["scope"] == "all"' "offline: base guessed as main"
json_check "$work/offline.json" \
  '{f["path"]: (f["status"], f.get("skip_reason")) for f in d["files"]} == {"logo.png": ("added", "binary"), "src/extra.c": ("added", None), "src/gone.c": ("deleted", "deleted"), "src/main.c": ("modified", None), "src/moved.c": ("renamed", None), "src/util.h": ("modified", None)}' \
  "offline: every changed file with its status"
json_check "$work/offline.json" \
  'next(f for f in d["files"] if f["path"] == "src/moved.c")["old_path"] == "src/old.c"' "offline: the rename's old path"
json_check "$work/offline.json" \
  'd["blast_radius"]["files"] == [{"file": "src/util.h", "total": 3, "dependents": {"1": ["src/extra.c", "src/main.c", "src/moved.c"]}}]' \
  "offline: util.h reaches its three importers"
expect_exit 0 "committed only" -- "$orvane" pr "$repo" --committed-only --json "$work/committed.json" -q
json_check "$work/committed.json" 'not any(f["path"] == "src/main.c" for f in d["files"])' \
  "--committed-only leaves the uncommitted edit out"

# --- a schema-valid answer becomes the reports ---------------------------------------------
export GEMINI_API_KEY=test-key-for-the-fake-server
cat >"$work/valid.txt" <<'JSON'
{"issues": [{"file_path": "src/util.h", "line_number": 2, "issue_type": "bug", "severity": "high", "title": "Unchecked value", "description": "The new function takes any value.", "suggestion": "Check the range."}, {"file_path": "src/main.c", "line_number": 40, "issue_type": "style", "severity": "low", "title": "Far away", "description": "A line past the end.", "suggestion": "None."}, {"file_path": "src/util.h", "line_number": 1, "issue_type": "documentation", "severity": "info", "title": "Old line", "description": "Not changed.", "suggestion": "Document it."}], "summary": "Adds a checked variant.", "risk_score": 6.5, "approval_recommendation": "REQUEST_CHANGES", "positive_points": ["Small change"]}
JSON
start_server --reply-file "$work/valid.txt"
expect_exit 0 "a valid answer" -- "$orvane" pr "$repo" --base-url "$base_url" -q \
  --json "$work/pr.json" --markdown "$work/pr.md" --rdjsonl "$work/pr.rdjsonl" --sarif "$work/pr.sarif"
json_check "$work/stats" 'd["requests"] == 1' "a valid answer: one request"
json_check "$work/pr.json" 'd["complete"] and d["parts"]["count"] == 1 and d["usage"]["calls"] == 1' "a valid answer: complete, one part"
json_check "$work/pr.json" \
  'd["result"]["summary"] == "Adds a checked variant." and d["result"]["risk_score"] == 6.5 and len(d["result"]["issues"]) == 3' \
  "a valid answer: the record in the JSON report"
json_check "$work/pr.json" 'd["issue_lines"] == ["changed-line", "outside-file", "unchanged-line"]' \
  "a valid answer: each issue's line checked against the new file"
grep -q "Rayon d'impact" "$work/prompts" || fail "the prompt carries the blast radius"
grep -q '`src/moved.c`' "$work/prompts" && grep -q 'renommé depuis `src/old.c`' "$work/prompts" ||
  fail "the prompt lists the rename"
grep -q '+int main(void) { return util_checked(2); }' "$work/prompts" || fail "the prompt holds the uncommitted edit"
grep -q 'REQUEST\\_CHANGES' "$work/pr.md" || fail "markdown: the recommendation"
grep -q 'Risk score:\*\* 6.5/10' "$work/pr.md" || fail "markdown: the risk score"
grep -q '#### High (1)' "$work/pr.md" || fail "markdown: issues by severity"
grep -q 'outside the file' "$work/pr.md" || fail "markdown: an issue outside the file is marked"
grep -q '| \[src/util.h\](src/util.h) | 3 |' "$work/pr.md" || fail "markdown: the blast radius table"
python3 - "$work/pr.rdjsonl" <<'PY' || fail "rdjsonl: one diagnostic per issue, lines only inside the file"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert len(lines) == 3, lines
assert lines[0]["location"] == {"path": "src/util.h", "range": {"start": {"line": 2}}}, lines[0]
assert lines[0]["severity"] == "ERROR"
assert "range" not in lines[1]["location"], lines[1]
PY
json_check "$work/pr.sarif" \
  'd["version"] == "2.1.0" and [r["ruleId"] for r in d["runs"][0]["results"]] == ["bug", "style", "documentation"]' \
  "sarif: one result per issue"
# The same change again: answered from the cache, with the same report and no request.
expect_exit 0 "the same change again" -- "$orvane" pr "$repo" --base-url "$base_url" -q \
  --json "$work/again.json"
json_check "$work/stats" 'd["requests"] == 1' "the same change again: no request"
json_check "$work/again.json" \
  "all(d[k] == json.load(open('$work/pr.json'))[k] for k in ('result', 'issue_lines', 'files', 'blast_radius', 'parts'))" \
  "the same change again: the same report"
json_check "$work/again.json" 'd["usage"]["calls"] == 0 and d["usage"]["cache_hits"] == 1' \
  "the same change again: one cache hit, no call"
[[ -s "$XDG_CACHE_HOME/orvane/answers.sqlite3" ]] || fail "the cache is in the default location"
expect_exit 0 "--no-cache" -- "$orvane" pr "$repo" --base-url "$base_url" -q --no-cache
json_check "$work/stats" 'd["requests"] == 2' "--no-cache asks the server"
expect_exit 0 "--cache-dir" -- "$orvane" pr "$repo" --base-url "$base_url" -q --cache-dir "$work/other-cache"
json_check "$work/stats" 'd["requests"] == 3' "--cache-dir: another cache, asked again"
[[ -s "$work/other-cache/answers.sqlite3" ]] || fail "--cache-dir: the answer is kept there"
expect_exit 1 "--fail-on high" -- "$orvane" pr "$repo" --base-url "$base_url" -q --fail-on high
expect_exit 0 "--fail-on critical" -- "$orvane" pr "$repo" --base-url "$base_url" -q --fail-on critical
expect_exit 1 "--fail-on-request-changes" -- "$orvane" pr "$repo" --base-url "$base_url" -q --fail-on-request-changes
stop_server

# --- an invalid answer is asked again, then fails naming its fields --------------------------
printf '%s\n' '{"issues": [{"file_path": "src/util.h", "severity": "severe"}], "risk_score": 42}' >"$work/invalid.txt"
start_server --reply-file "$work/invalid.txt"
expect_exit 3 "an invalid answer" -- "$orvane" pr "$repo" --base-url "$base_url" -q --json "$work/invalid.json"
json_check "$work/stats" 'd["requests"] == 2' "an invalid answer is asked for once more"
for field in "summary" "risk_score" "issues\[0\].severity" "issues\[0\].title"; do
  grep -q "$field" "$work/err" || fail "the failure names $field"
done
grep -q -- "- summary: missing required field" "$work/prompts" || fail "the second request lists the errors"
json_check "$work/invalid.json" 'd["complete"] is False and d["result"] is None and d["parts"]["list"][0]["requests"] == 2' \
  "an invalid answer: an incomplete report"
stop_server

# The invalid answers were not cached: the next run asks again, and takes a valid answer.
KEEP_CACHE=1 start_server --reply-file "$work/valid.txt"
expect_exit 0 "after an invalid answer" -- "$orvane" pr "$repo" --base-url "$base_url" -q --json "$work/after.json"
json_check "$work/stats" 'd["requests"] == 1' "after an invalid answer: the server is asked again"
json_check "$work/after.json" 'd["complete"] and d["parts"]["list"][0]["requests"] == 1' \
  "after an invalid answer: the valid answer is taken"
stop_server

# An invalid first answer and a valid second one: complete.
{ cat "$work/invalid.txt"; cat "$work/valid.txt"; } >"$work/second.txt"
start_server --reply-file "$work/second.txt"
expect_exit 0 "a valid second answer" -- "$orvane" pr "$repo" --base-url "$base_url" -q --json "$work/second.json"
json_check "$work/second.json" 'd["complete"] and d["parts"]["list"][0]["requests"] == 2' "the second answer is taken"
stop_server

# --- a large change is reviewed in parts and merged --------------------------------------------
python3 - "$repo/src/big.c" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    for i in range(400):
        out.write(f"int value_{i}(void) {{ return {i} * 2 + 1; /* padding padding */ }}\n")
PY
g add src/big.c
start_server --reply-file "$work/valid.txt"
expect_exit 0 "a large change" -- "$orvane" pr "$repo" --base-url "$base_url" -q --max-prompt-chars 9000 \
  --json "$work/large.json" --markdown "$work/large.md"
json_check "$work/large.json" 'd["parts"]["count"] > 2 and d["usage"]["calls"] == d["parts"]["count"]' \
  "a large change: several parts, one call each"
json_check "$work/large.json" 'all(p["prompt_chars"] <= 9000 for p in d["parts"]["list"])' \
  "a large change: every prompt within the budget"
json_check "$work/large.json" \
  'len(d["result"]["issues"]) == 3 and d["result"]["risk_score"] == 6.5 and d["result"]["summary"] == "Adds a checked variant."' \
  "a large change: issues and summaries de-duplicated"
json_check "$work/stats" "d['requests'] == json.load(open('$work/large.json'))['parts']['count']" \
  "a large change: the server saw every part"
grep -q "reviewed in [0-9]* parts" "$work/large.md" || fail "markdown: the number of parts"
grep -c "partie [0-9]* sur" "$work/prompts" | grep -qv '^0$' || fail "each part's prompt says it is one part"
# --max-calls: the parts past the limit are not sent; the review is incomplete (exit 3).
expect_exit 3 "--max-calls 2 on a large change" -- "$orvane" pr "$repo" --base-url "$base_url" -q \
  --max-prompt-chars 9000 --jobs 1 --max-calls 2 --no-cache --json "$work/limited.json"
json_check "$work/limited.json" 'd["complete"] is False and d["usage"]["calls"] == 2' \
  "--max-calls 2: two calls, the review marked incomplete"
expect_exit 2 "a budget too small" -- "$orvane" pr "$repo" --base-url "$base_url" -q --max-prompt-chars 100 --json "$work/small.json"
[[ ! -e "$work/small.json" ]] || fail "a budget too small writes nothing"
stop_server

# --- --tools: the model searches (allowed) and reads /etc/passwd (denied, and told so) -------
git -C "$repo" reset -q src/big.c
rm -f "$repo/src/big.c"
start_server --mode tools --reply-file "$work/valid.txt"
expect_exit 0 "--tools" -- "$orvane" pr "$repo" --base-url "$base_url" --tools -v --no-progress \
  --json "$work/tools.json"
grep -q "^Tool calls: 2 (1 denied, 0 errors)" "$work/out" || fail "--tools: the summary counts the calls"
json_check "$work/tools.json" 'd["complete"] and len(d["result"]["issues"]) == 3' \
  "--tools: the JSON answer after the calls becomes the report"
json_check "$work/tools.json" \
  'd["tool_calls"]["calls"] == 2 and d["tool_calls"]["denied"] == 1 and d["tool_calls"]["errors"] == 0' \
  "--tools: calls, denied and errors counted"
json_check "$work/tools.json" \
  '[(e["file"], e["function"], e["status"]) for e in d["tool_calls"]["transcript"]] == [("part 1", "search_files", "SUCCESS"), ("part 1", "read_file", "DENIED")]' \
  "--tools -v: the transcript of calls"
json_check "$work/tools.json" 'd["usage"]["calls"] == 2' "--tools: both model requests billed"
grep -q "Ta réponse finale est uniquement un objet JSON" "$work/prompts" ||
  fail "--tools: the prompt shows the schema the answer must follow"
expect_exit 0 "--tools --max-tool-calls 1" -- "$orvane" pr "$repo" --base-url "$base_url" --tools \
  --max-tool-calls 1 -q --json "$work/tools1.json"
json_check "$work/tools1.json" \
  'd["tool_calls"]["calls"] == 1 and d["tool_calls"]["denied"] == 0 and d["tool_calls"]["transcript"] == []' \
  "--max-tool-calls 1: the second call is refused, not run; no transcript without -v"
expect_exit 2 "a negative --max-tool-calls" -- "$orvane" pr "$repo" --base-url "$base_url" --tools \
  --max-tool-calls -1 -q --json "$work/negative.json"
[[ ! -e "$work/negative.json" ]] || fail "a negative --max-tool-calls writes nothing"
stop_server
# A final text that is not JSON is asked for again with the reason.
{ echo "Voici ma revue: tout va bien."; cat "$work/valid.txt"; } >"$work/prose.txt"
start_server --mode tools --reply-file "$work/prose.txt"
expect_exit 0 "--tools, prose then JSON" -- "$orvane" pr "$repo" --base-url "$base_url" --tools -q \
  --json "$work/prose.json"
json_check "$work/prose.json" 'd["complete"] and d["parts"]["list"][0]["requests"] == 2' \
  "--tools: an answer that is not JSON is asked for again"
grep -q "the answer is not JSON" "$work/prompts" || fail "--tools: the second request says why"
stop_server

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all pr command checks passed"

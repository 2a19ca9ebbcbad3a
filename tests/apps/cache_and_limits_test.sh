#!/usr/bin/env bash
# The answer cache and the spend limits through the real `orvane` binary and the fake model
# server: a re-run pays nothing and reports the same, an edited file pays for itself only, a
# killed run keeps what it stored, a corrupted cache is reported and bypassed, two processes
# share one cache.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/command_test_helpers.sh"
unset GOOGLE_API_KEY
export GEMINI_API_KEY=test-key-for-the-fake-server
export XDG_CACHE_HOME="$work/xdg"

# Requests the server has seen (it writes its stats file at its first request).
requests() {
  if [[ -s "$work/stats" ]]; then
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["requests"])' "$work/stats"
  else
    echo 0
  fi
}

# same_findings A B NAME: the two reports are equal but for the run's time and model usage.
same_findings() {
  python3 - "$1" "$2" <<'PY' || fail "$3"
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:3])
for d in (a, b):
    d.pop("elapsed_seconds", None)
    d.pop("usage", None)
if a != b:
    print("    the reports differ", file=sys.stderr)
    sys.exit(1)
PY
}

make_fixture() {
  local root=$1
  mkdir -p "$root/src" "$root/py" "$root/web"
  printf '#include "util.h"\nint main(void) { return util(); }\n' >"$root/src/main.c"
  printf 'int util(void);\n' >"$root/src/util.h"
  printf 'from . import b\n\ndef a():\n    return b.b()\n' >"$root/py/a.py"
  printf 'def b():\n    return 1\n' >"$root/py/b.py"
  printf "export const y = 1;\n" >"$root/web/app.js"
  printf "export const z = 2;\n" >"$root/web/other.js"
}

start_server() {
  rm -f "$work/port" "$work/stats"
  "$server_program" --port-file "$work/port" --stats-file "$work/stats" "$@" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  base_url="http://127.0.0.1:$(cat "$work/port")"
}

project="$work/project"
make_fixture "$project"
cache="$work/cache"
review() { "$orvane" review "$project" --base-url "$base_url" --no-progress "$@"; }

# --- a re-run pays nothing ------------------------------------------------------------------
start_server
expect_exit 0 "first run" -- review --cache-dir "$cache" --json "$work/first.json"
first_requests=$(requests)
[[ "$first_requests" -eq 6 ]] || fail "first run: one request per file, got $first_requests"
[[ -s "$cache/answers.sqlite3" ]] || fail "--cache-dir holds the cache file"
stop_server

start_server
expect_exit 0 "cached run" -- review --cache-dir "$cache" --json "$work/second.json"
[[ $(requests) -eq 0 ]] || fail "cached run: no request reaches the server, got $(requests)"
same_findings "$work/first.json" "$work/second.json" "cached run: the same report"
json_check "$work/second.json" 'd["usage"]["calls"] == 0 and d["usage"]["cache_hits"] == 6' \
  "cached run: six cache hits, no call"
json_check "$work/second.json" 'd["usage"]["saved_tokens"] == json.load(open(sys.argv[1].replace("second", "first")))["usage"]["tokens"]["total"]' \
  "cached run: the tokens saved are those the first run paid"

# --no-cache bypasses it; the default location is under $XDG_CACHE_HOME.
expect_exit 0 "--no-cache" -- review --no-cache
[[ $(requests) -eq 6 ]] || fail "--no-cache: every file asks the model"
[[ ! -e "$XDG_CACHE_HOME/orvane" ]] || fail "--no-cache: nothing is stored"
expect_exit 0 "default location" -- review
[[ -s "$XDG_CACHE_HOME/orvane/answers.sqlite3" ]] || fail "the default cache is \$XDG_CACHE_HOME/orvane"
stop_server

# --- an edited file pays for itself only ------------------------------------------------------
printf "export const y = 3;\n" >"$project/web/app.js"
start_server
expect_exit 0 "one file edited" -- review --cache-dir "$cache" --json "$work/edited.json"
[[ $(requests) -eq 1 ]] || fail "one file edited: exactly one request, got $(requests)"
json_check "$work/edited.json" 'd["usage"]["calls"] == 1 and d["usage"]["cache_hits"] == 5' \
  "one file edited: one call, five hits"
stop_server

# --- only usable answers are stored -----------------------------------------------------------
blank_cache="$work/blank-cache"
start_server --mode blank
expect_exit 3 "blank answers" -- review --cache-dir "$blank_cache" --max-retries 0
stop_server
start_server
expect_exit 0 "after blank answers" -- review --cache-dir "$blank_cache"
[[ $(requests) -eq 6 ]] || fail "a blank answer is never stored, got $(requests) requests"
stop_server

# --- a corrupted cache is reported once and the run goes on ------------------------------------
broken="$work/broken"
mkdir -p "$broken"
head -c 8192 /dev/urandom >"$broken/answers.sqlite3"
start_server
expect_exit 0 "corrupted cache" -- review --cache-dir "$broken" --json "$work/broken.json"
[[ $(requests) -eq 6 ]] || fail "corrupted cache: the run asks the model"
[[ $(cat "$work/out" "$work/err" | grep -c "answer cache") -eq 1 ]] ||
  fail "corrupted cache: reported once, got: $(cat "$work/out" "$work/err")"
json_check "$work/broken.json" 'd["complete"] is True' "corrupted cache: a complete review"
# A cache directory that is a file: the same.
: >"$work/not-a-directory"
expect_exit 0 "unusable cache directory" -- review --cache-dir "$work/not-a-directory"
grep -q "answer cache" "$work/out" "$work/err" || fail "unusable cache directory: reported"
stop_server

# --- a killed run keeps every answer it stored ------------------------------------------------
killed="$work/killed-cache"
start_server --delay-ms 500
review --cache-dir "$killed" --jobs 1 >/dev/null 2>&1 &
review_pid=$!
for _ in $(seq 200); do
  # With one call at a time, a second request means the first answer was received and stored.
  if [[ -s "$work/stats" ]] && (($(requests) >= 2)); then break; fi
  sleep 0.05
done
{
  kill -9 "$review_pid"
  wait "$review_pid" || true
} 2>/dev/null
stop_server
start_server
expect_exit 0 "after kill -9" -- review --cache-dir "$killed"
[[ $(requests) -le 5 ]] || fail "after kill -9: the answers received are kept, got $(requests) requests"
if cat "$work/out" "$work/err" | grep -q "answer cache"; then fail "after kill -9: the cache is usable"; fi
stop_server

# --- two processes on one cache ---------------------------------------------------------------
shared="$work/shared-cache"
second="$work/second-project"
make_fixture "$second"
printf 'def c():\n    return 3\n' >"$second/py/c.py"
start_server --delay-ms 20
codes=()
review --cache-dir "$shared" --jobs 4 >"$work/p1" 2>&1 & p1=$!
"$orvane" review "$second" --base-url "$base_url" --no-progress --cache-dir "$shared" --jobs 4 \
  >"$work/p2" 2>&1 & p2=$!
wait "$p1" || codes+=("first $?")
wait "$p2" || codes+=("second $?")
[[ ${#codes[@]} -eq 0 ]] || fail "two processes on one cache: ${codes[*]}"
if cat "$work/p1" "$work/p2" | grep -q "answer cache"; then fail "two processes: no cache problem"; fi
stop_server
start_server
expect_exit 0 "shared cache, first project" -- review --cache-dir "$shared"
expect_exit 0 "shared cache, second project" -- \
  "$orvane" review "$second" --base-url "$base_url" --no-progress --cache-dir "$shared"
[[ $(requests) -eq 0 ]] || fail "two processes: every answer of both is stored, got $(requests) requests"
stop_server

# --- spend limits: stop dispatching, let in-flight calls finish, report, exit 3 ----------------
start_server --delay-ms 100
expect_exit 3 "--max-calls" -- review --no-cache --max-calls 3 --jobs 2 --json "$work/calls.json"
[[ $(requests) -eq 3 ]] || fail "--max-calls 3: three requests, got $(requests)"
json_check "$work/calls.json" \
  'd["complete"] is False and "--max-calls 3" in d["incomplete_reason"] and len(d["analyses"]) == 3 and all(a["success"] for a in d["analyses"])' \
  "--max-calls: the calls in flight finish and the report says which limit stopped the run"
json_check "$work/calls.json" \
  'len(d["not_analysed"]) == 3 and not set(d["not_analysed"]) & {a["file_path"] for a in d["analyses"]}' \
  "--max-calls: the files not analysed are listed"
grep -q "Not analysed (3)" "$work/out" || fail "--max-calls: the summary lists the files not analysed"
stop_server

start_server
limit_cases=(
  "a token limit below one prompt|3|0|--max-tokens 1"
  "a cost limit of nothing|3|0|--model gemini-2.5-flash --max-cost 0"
  "a token limit never reached|0|6|--max-tokens 100000000"
  "a cost limit never reached|0|6|--model gemini-2.5-flash --max-cost 100"
)
for case in "${limit_cases[@]}"; do
  IFS='|' read -r name code calls flags <<<"$case"
  read -r -a args <<<"$flags"
  before=$(requests)
  expect_exit "$code" "$name" -- review --no-cache "${args[@]}" --json "$work/limit.json"
  [[ $(($(requests) - before)) -eq "$calls" ]] || fail "$name: $calls requests, got $(($(requests) - before))"
  json_check "$work/limit.json" "len(d['not_analysed']) == 6 - $calls" "$name: the files not analysed"
done
# The last case ran gemini-2.5-flash: its cost is its tokens at 0.30, 0.075 and 2.50 USD a million.
json_check "$work/limit.json" \
  'd["usage"]["estimated_cost_usd"] == round(((d["usage"]["tokens"]["prompt"] - d["usage"]["tokens"]["cached"] + d["usage"]["tokens"]["tool_use_prompt"]) * 0.30 + d["usage"]["tokens"]["cached"] * 0.075 + (d["usage"]["tokens"]["candidates"] + d["usage"]["tokens"]["thoughts"]) * 2.50) / 1e6, 6) > 0' \
  "the report's estimated cost is its tokens at the model's price"
# A cost limit needs the model's price.
expect_exit 2 "--max-cost without a price" -- review --no-cache --max-cost 1
grep -q "no price is known for model 'gemini-3.5-flash'" "$work/err" || fail "--max-cost names the model without a price"
# Quotas are positive; a quota the run stays under changes nothing.
expect_exit 2 "--rpm 0" -- review --no-cache --rpm 0
expect_exit 2 "--tpm -1" -- review --no-cache --tpm -1
expect_exit 0 "--rpm and --tpm not reached" -- review --no-cache --rpm 100 --tpm 10000000
# A price from a configuration file the user names makes --max-cost usable for its model; a
# project's own file may not set prices (it could lift the user's limit).
printf '[prices."gemini-3.5-flash"]\ninput = 1.0\noutput = 2.0\ncached-input = 0.5\n' >"$work/prices.toml"
expect_exit 0 "--max-cost with a configured price" -- \
  review --no-cache --config "$work/prices.toml" --max-cost 100 --json "$work/priced.json"
json_check "$work/priced.json" \
  'd["usage"]["estimated_cost_usd"] == round(((d["usage"]["tokens"]["prompt"] - d["usage"]["tokens"]["cached"]) * 1.0 + d["usage"]["tokens"]["cached"] * 0.5 + (d["usage"]["tokens"]["candidates"] + d["usage"]["tokens"]["thoughts"]) * 2.0) / 1e6, 6)' \
  "the configured price is the one the cost is estimated with"
cp "$work/prices.toml" "$project/.orvane.toml"
expect_exit 2 "prices in the project's own file" -- review --no-cache
grep -q "'prices' is not read from the reviewed project" "$work/err" || fail "a project's prices are refused"
rm "$project/.orvane.toml"
# Answers from the cache cost nothing: a cached run passes a limit of no call at all.
expect_exit 0 "a cached run under --max-calls 0" -- review --cache-dir "$cache" --max-calls 0
stop_server

# --- --dry-run: counts, estimates, no call, no report -----------------------------------------
start_server
expect_exit 0 "dry run" -- review --dry-run --no-cache --model gemini-2.5-flash --json "$work/dry.json"
[[ $(requests) -eq 0 ]] || fail "dry run: no request, got $(requests)"
[[ ! -e "$work/dry.json" ]] || fail "dry run: no report is written"
grep -q "Files that would be analysed (6)" "$work/out" || fail "dry run: the files are listed"
grep -q "web/other.js" "$work/out" || fail "dry run: each file is named"
grep -q "Model calls: 6 to pay for, 0 answered from the cache" "$work/out" || fail "dry run: six calls"
grep -Eq "Estimated prompt tokens: [1-9][0-9]* " "$work/out" || fail "dry run: the prompt tokens"
grep -Eq "Estimated cost: 0\.[0-9]{4} USD" "$work/out" || fail "dry run: the cost at the model's price"
expect_exit 0 "dry run over the cache" -- review --dry-run --cache-dir "$cache"
grep -q "Model calls: 0 to pay for, 6 answered from the cache" "$work/out" ||
  fail "dry run: what the cache saves, got $(cat "$work/out")"
[[ $(requests) -eq 0 ]] || fail "dry run over the cache: no request"
stop_server

# --- --dry-run --count-tokens: the provider counts, nothing is called -------------------------
stat_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/stats" "$1"; }
start_server
expect_exit 0 "dry run counting tokens" -- review --dry-run --count-tokens --no-cache \
  --model gemini-2.5-flash
[[ $(requests) -eq 0 ]] || fail "--count-tokens: no model call, got $(requests)"
[[ $(stat_of count_requests) -eq 6 ]] || fail "--count-tokens: one count per call, got $(stat_of count_requests)"
grep -q "Estimated prompt tokens: $(stat_of counted_tokens) (counted by the provider)" "$work/out" ||
  fail "--count-tokens: the server's counts are reported, got $(cat "$work/out")"
expect_exit 0 "counting over the cache" -- review --dry-run --count-tokens --cache-dir "$cache"
[[ $(stat_of count_requests) -eq 6 ]] || fail "--count-tokens: answers the cache holds are not counted"
grep -q "Model calls: 0 to pay for, 6 answered from the cache" "$work/out" ||
  fail "--count-tokens over the cache: every answer is a hit"
stop_server
# A count that fails falls back to the estimate for the rest of the run, and says so.
expect_exit 0 "counting with the server gone" -- review --dry-run --count-tokens --no-cache \
  --max-retries 0
grep -q "0 calls counted by the provider, 6 estimated as bytes / 4 after a failed count: " \
  "$work/out" || fail "--count-tokens: a failed count is stated, got $(cat "$work/out")"
expect_exit 2 "--count-tokens without --dry-run" -- review --count-tokens --no-cache
grep -q -- "--count-tokens needs --dry-run" "$work/err" || fail "--count-tokens alone: the reason"
expect_exit 2 "--count-tokens with openai" -- review --dry-run --count-tokens --no-cache \
  --provider openai --model local
grep -q "no token-count endpoint" "$work/err" || fail "--count-tokens with openai: the reason"

# --- orvane cache stats | clear, and least-recently-used eviction -------------------------------
expect_exit 0 "cache stats" -- "$orvane" cache stats --cache-dir "$cache"
grep -Eq "^Answers: 7 " "$work/out" || fail "cache stats: seven answers (six, and one replaced file), got $(cat "$work/out")"
expect_exit 0 "cache stats without a cache" -- "$orvane" cache stats --cache-dir "$work/none"
grep -q "nothing stored yet" "$work/out" || fail "cache stats: an absent cache"
[[ ! -e "$work/none" ]] || fail "cache stats creates nothing"
expect_exit 3 "cache stats of a corrupted cache" -- "$orvane" cache stats --cache-dir "$broken"
grep -q "answers.sqlite3" "$work/err" || fail "cache stats: a corrupted cache is named"
# The cached run above used every answer but the edited file's old one: that one goes first.
expect_exit 0 "cache clear --max-size" -- "$orvane" cache clear --cache-dir "$cache" --max-size 100000000
grep -q "Removed 0 answers; 7 kept" "$work/out" || fail "cache clear --max-size: a large size keeps all"
start_server
expect_exit 0 "review --cache-max-size" -- review --cache-dir "$cache" --cache-max-size 0
[[ $(requests) -eq 0 ]] || fail "--cache-max-size: the run itself still uses the cache"
"$orvane" cache stats --cache-dir "$cache" >"$work/out"
grep -Eq "^Answers: 0 " "$work/out" || fail "--cache-max-size 0: every answer evicted at the end"
stop_server
expect_exit 0 "cache clear" -- "$orvane" cache clear --cache-dir "$shared"
grep -Eq "^Removed [1-9][0-9]* answers; 0 kept" "$work/out" || fail "cache clear: every answer removed"
expect_exit 2 "cache without a sub-command" -- "$orvane" cache

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all cache and limit checks passed"

#!/usr/bin/env bash
# Reviews in shards (`orvane review --shard I/N`, or --shards N with JOB_COMPLETION_INDEX) and
# `orvane merge`: four shards merged give the same reports as one run, shards split the files
# without overlap, a file keeps its shard when others come, and shard reports that do not belong
# together (missing, repeated, other settings, another project state, damaged) are refused.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/command_test_helpers.sh"
unset GEMINI_API_KEY GOOGLE_API_KEY OPENAI_API_KEY JOB_COMPLETION_INDEX

make_fixture() {
  local root=$1
  mkdir -p "$root/src" "$root/py" "$root/web"
  printf '#include "util.h"\n#include "missing.h"\nint main(void) { return util(); }\n' >"$root/src/main.c"
  printf 'int util(void);\n' >"$root/src/util.h"
  printf '#include "util.h"\nint util(void) { return 1; }\n' >"$root/src/util.c"
  printf 'from . import b\n\ndef a():\n    return b.b()\n' >"$root/py/a.py"
  printf 'from . import a\n\ndef b():\n    return 1\n' >"$root/py/b.py"
  : >"$root/py/__init__.py"
  for name in c d e f g; do
    printf 'from . import a\n\ndef %s():\n    return a.a()\n' "$name" >"$root/py/$name.py"
  done
  printf "import { x } from './gone.js';\nexport const y = x;\n" >"$root/web/app.js"
  printf "import { y } from './app.js';\nexport const z = y;\n" >"$root/web/page.js"
  printf 'Notes, not code.\n' >"$root/README.txt"
}

start_server() {
  rm -rf "$work/port"
  "$server_program" --port-file "$work/port" --stats-file "$work/stats" "$@" &
  server_pid=$!
  for _ in $(seq 400); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  [[ -s "$work/port" ]] || { echo "FAIL: the fake model server did not start" >&2; exit 1; }
  base_url="http://127.0.0.1:$(cat "$work/port")"
}

# same_reports PREFIX-A PREFIX-B NAME: the four reports are the same bytes, the JSON one but for
# the run's time.
same_reports() {
  local a=$1 b=$2 name=$3 kind
  for kind in md sarif rdjsonl baseline; do
    cmp -s "$a.$kind" "$b.$kind" || fail "$name: the .$kind reports differ"
  done
  cmp -s <(grep -v '"elapsed_seconds"' "$a.json") <(grep -v '"elapsed_seconds"' "$b.json") ||
    fail "$name: the JSON reports differ (elapsed_seconds aside)"
}

project="$work/project"
make_fixture "$project"
reports=(--json "$work/__R__.json" --markdown "$work/__R__.md" --sarif "$work/__R__.sarif" --rdjsonl "$work/__R__.rdjsonl"
  --write-baseline "$work/__R__.baseline")
with_prefix() { local prefix=$1; shift; printf '%s\n' "${@//__R__/$prefix}"; }
mapfile -t whole_reports < <(with_prefix whole "${reports[@]}")
mapfile -t merged_reports < <(with_prefix merged "${reports[@]}")

expect_exit 0 "--help" -- "$orvane" --help
grep -q "merge" "$work/out" || fail "--help lists merge"
expect_exit 0 "review --help" -- "$orvane" review --help
grep -q -- "--shard-output" "$work/out" || fail "review --help lists --shard-output"

# --- four shards with the model give the reports of one run ------------------------------
export GEMINI_API_KEY=test-key-for-the-fake-server
start_server
model=(--base-url "$base_url" --no-cache --jobs 2 -q)
expect_exit 1 "unsharded run" -- "$orvane" review "$project" "${model[@]}" --fail-on high "${whole_reports[@]}"
for i in 1 2 4; do
  expect_exit 0 "shard $i/4" -- "$orvane" review "$project" "${model[@]}" --shard "$i/4" \
    --shard-output "$work/s$i.json"
done
# The third shard as a Kubernetes Indexed Job runs it: index 2 of --shards 4.
JOB_COMPLETION_INDEX=2 expect_exit 0 "shard from JOB_COMPLETION_INDEX" -- \
  "$orvane" review "$project" "${model[@]}" --shards 4 --shard-output "$work/s3.json"
json_check "$work/s3.json" 'd["shard"] == {"index": 3, "count": 4}' "JOB_COMPLETION_INDEX 2 is shard 3/4"
stop_server

# A file that fails: the merged review is incomplete for the same reason as one run.
start_server --fail-path "./gone.js"  # in the text of web/app.js only
model=(--base-url "$base_url" --no-cache --jobs 2 -q)
mapfile -t failed_whole < <(with_prefix failed-whole "${reports[@]}")
mapfile -t failed_merged < <(with_prefix failed-merged "${reports[@]}")
expect_exit 3 "unsharded run with a failing file" -- "$orvane" review "$project" "${model[@]}" \
  --max-retries 0 "${failed_whole[@]}"
for i in 1 2; do
  "$orvane" review "$project" "${model[@]}" --max-retries 0 --shard "$i/2" \
    --shard-output "$work/failed$i.json" >/dev/null || true
done
stop_server
expect_exit 3 "merge with a failing file" -- "$orvane" merge "$work"/failed{1,2}.json \
  --project "$project" "${failed_merged[@]}" -q
same_reports "$work/failed-whole" "$work/failed-merged" "two shards with a failing file merged"
json_check "$work/failed-merged.json" 'd["incomplete_reason"] == "1 file failed"' "merged: the failed file is the reason"

shards=("$work/s3.json" "$work/s1.json" "$work/s4.json" "$work/s2.json")
expect_exit 1 "merge" -- "$orvane" merge "${shards[@]}" --project "$project" --fail-on high \
  "${merged_reports[@]}" -q
same_reports "$work/whole" "$work/merged" "four shards merged"
json_check "$work/merged.json" 'd["complete"] and d["usage"]["calls"] == 12 and len(d["analyses"]) == 13' \
  "merged: every file analysed, every call counted"
json_check "$work/merged.json" \
  'sorted(next(b for b in d["bugs"] if b["file_path"] == "src/util.h" and b["bug_type"] == "risk")["impacted_files"]) == ["src/main.c", "src/util.c"]' \
  "merged: impact crosses shards"

python3 - "${shards[@]}" "$work/whole.json" <<'PY' || fail "the shards split the files without overlap"
import json, sys
*shards, whole = sys.argv[1:]
lists = [json.load(open(p))["files"] for p in shards]
every = sorted(f for files in lists for f in files)
expected = sorted(a["file_path"] for a in json.load(open(whole))["analyses"])
sys.exit(0 if every == expected and len(set(every)) == len(every) and sum(1 for l in lists if l) > 1 else 1)
PY

# The merge reads the project from the current directory by default.
(cd "$project" && expect_exit 1 "merge in the project's directory" -- \
  "$orvane" merge "${shards[@]}" -q --fail-on high --json "$work/here.json")
cmp -s <(grep -v elapsed "$work/here.json") <(grep -v elapsed "$work/merged.json") ||
  fail "merge without --project uses the current directory"

# --- shard reports that do not belong together --------------------------------------------
unset GEMINI_API_KEY
offline=(--provider offline -q)
for i in 1 2 3 4; do
  "$orvane" review "$project" "${offline[@]}" --shard "$i/4" --shard-output "$work/o$i.json" >/dev/null
done
expect_exit 0 "offline shards merged" -- "$orvane" merge "$work"/o{1,2,3,4}.json --project "$project" -q
cp "$work/s4.json" "$work/model4.json"
"$orvane" review "$project" "${offline[@]}" --shard 2/2 --shard-output "$work/two.json" >/dev/null
cp -r "$project" "$work/edited"
printf '# edited\n' >>"$work/edited/py/a.py"
"$orvane" review "$work/edited" "${offline[@]}" --shard 4/4 --shard-output "$work/edited4.json" >/dev/null
head -c 200 "$work/o1.json" >"$work/truncated.json"
printf '{"orvane_shard_report": 1, "shard": {"index": 1, "count": 4}}\n' >"$work/partial.json"
s1=$work/o1.json s2=$work/o2.json s3=$work/o3.json s4=$work/o4.json
refusals=(
  "a missing shard|shards? 4 of 4 missing|$s1 $s2 $s3"
  "a repeated shard|given more than once|$s1 $s2 $s3 $s4 $s2"
  "shards of other settings|different settings \(.*provider.*\)|$s1 $s2 $s3 $work/model4.json"
  "shards of other counts|shard counts differ|$s1 $s2 $s3 $work/two.json"
  "another project state|different states of the project|$s1 $s2 $s3 $work/edited4.json"
  "a truncated shard report|not a shard report|$s1 $s2 $s3 $work/truncated.json"
  "a damaged shard report|damaged|$s1 $s2 $s3 $work/partial.json"
  "an unreadable shard report|cannot read|$s1 $s2 $s3 $work/none.json"
  "a report that is not a shard's|not a shard report|$s1 $s2 $s3 $work/whole.json"
)
for case in "${refusals[@]}"; do
  IFS='|' read -r name message files <<<"$case"
  read -r -a args <<<"$files"
  expect_exit 2 "$name" -- "$orvane" merge "${args[@]}" --project "$project" --json "$work/refused.json"
  grep -Eq "$message" "$work/err" || fail "$name: says '$message', got: $(cat "$work/err")"
  [[ ! -e "$work/refused.json" ]] || fail "$name: nothing is written"
done
# The shards themselves fit, but the project here changed since.
expect_exit 2 "a project changed since" -- "$orvane" merge "$work"/o{1,2,3,4}.json --project "$work/edited" --json "$work/refused.json"
grep -q "differs from the one" "$work/err" || fail "a project changed since: says so"
[[ ! -e "$work/refused.json" ]] || fail "a project changed since: nothing is written"

# --- bad shard flags: exit 2, nothing written ----------------------------------------------
flag_cases=(
  "shard 0|--shard 0/4 --shard-output OUT"
  "shard past the count|--shard 5/4 --shard-output OUT"
  "no count|--shard 1/0 --shard-output OUT"
  "not a shard|--shard two --shard-output OUT"
  "shard and shards disagree|--shard 1/4 --shards 3 --shard-output OUT"
  "shards without an index|--shards 4 --shard-output OUT"
  "a shard without its output|--shard 1/4"
  "a shard with a report|--shard 1/4 --shard-output OUT --json $work/flag.json"
  "an output without a shard|--shard-output OUT"
)
for case in "${flag_cases[@]}"; do
  name=${case%%|*}
  read -r -a args <<<"${case#*|}"
  args=("${args[@]//OUT/$work/flag-shard.json}")
  expect_exit 2 "$name" -- "$orvane" review "$project" "${offline[@]}" "${args[@]}"
  [[ $(wc -l <"$work/err") -le 2 ]] || fail "$name: a short error, got $(cat "$work/err")"
  [[ ! -e "$work/flag-shard.json" && ! -e "$work/flag.json" ]] || fail "$name: nothing is written"
done
for index in 4 -1 x; do
  JOB_COMPLETION_INDEX=$index expect_exit 2 "JOB_COMPLETION_INDEX=$index" -- \
    "$orvane" review "$project" "${offline[@]}" --shards 4 --shard-output "$work/flag-shard.json"
  grep -q "JOB_COMPLETION_INDEX" "$work/err" || fail "JOB_COMPLETION_INDEX=$index: named in the error"
  [[ ! -e "$work/flag-shard.json" ]] || fail "JOB_COMPLETION_INDEX=$index: nothing is written"
done

# --- a file keeps its shard when others are added ------------------------------------------
grown="$work/grown"
make_fixture "$grown"
for i in 1 2 3; do
  "$orvane" review "$grown" "${offline[@]}" --shard "$i/3" --shard-output "$work/before$i.json" >/dev/null
done
for n in $(seq 20); do printf 'def f%d():\n    return %d\n' "$n" "$n" >"$grown/py/new$n.py"; done
for i in 1 2 3; do
  "$orvane" review "$grown" "${offline[@]}" --shard "$i/3" --shard-output "$work/after$i.json" >/dev/null
done
python3 - "$work" <<'PY' || fail "a file keeps its shard when others are added"
import json, sys
w = sys.argv[1]
before = {i: set(json.load(open(f"{w}/before{i}.json"))["files"]) for i in (1, 2, 3)}
after = {i: set(json.load(open(f"{w}/after{i}.json"))["files"]) for i in (1, 2, 3)}
moved = [f for i in before for f in before[i] if f not in after[i]]
added = set().union(*after.values()) - set().union(*before.values())
sys.exit(0 if not moved and len(added) == 20 and all(after[i] - before[i] for i in after) else 1)
PY

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all shard and merge checks passed"

#!/usr/bin/env bash
# Wall time of a review spread over S shard processes on this machine, against the fake model
# server answering each call after L ms. Each process keeps K calls in flight (--jobs K, the
# per-shard quota), so with N files the model-bound time is ceil(N / (K * S)) * L, until the
# machine's cores (every process also scans the whole project) become the limit.
#
#   bench/shard_scaling_bench.sh [BUILD_DIR] [FILES] [DELAY_MS] [JOBS] [SHARD_COUNTS...]
#
# Defaults: build, 2000 files, 200 ms, 8 jobs, shard counts 1 2 4 8. Each shard count runs its
# processes side by side (`--shard I/S`) with no answer cache, then `orvane merge` checks that
# the merged review covers every file.
set -euo pipefail
build=${1:-build}
files=${2:-2000}
delay_ms=${3:-200}
jobs=${4:-8}
shift $(($# < 4 ? $# : 4))
counts=("$@")
((${#counts[@]})) || counts=(1 2 4 8)
orvane="$build/orvane"
server="$build/tools/fake_model_server"
work=$(mktemp -d)
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export GEMINI_API_KEY=bench-key-for-the-fake-server

# A Python package of FILES modules, each importing the one before.
project="$work/project"
mkdir -p "$project/pkg"
: >"$project/pkg/__init__.py"
python3 - "$project/pkg" "$files" <<'PY'
import sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count - 1):  # with __init__.py, FILES files; __init__ is empty (no model call)
    previous = f"from . import m{i - 1}\n\n" if i else ""
    with open(f"{root}/m{i}.py", "w") as out:
        out.write(f"{previous}def f{i}(x):\n    return x + {i}\n")
PY

"$server" --port-file "$work/port" --stats-file "$work/stats" --delay-ms "$delay_ms" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
base_url="http://127.0.0.1:$(cat "$work/port")"

echo "N=$files files, L=${delay_ms} ms, K=$jobs jobs per process, $(nproc) cores"
# formula_s: ceil(calls / (K * S)) * L; largest_s: ceil(calls of the largest shard / K) * L (the
# hash split is even only on average).
printf '%-4s %-9s %-10s %-10s %-9s %-7s %s\n' S wall_s formula_s largest_s merge_s calls shard_calls
for shards in "${counts[@]}"; do
  rm -f "$work"/shard-*.json
  start=$(date +%s.%N)
  pids=()
  for i in $(seq "$shards"); do
    "$orvane" review "$project" --base-url "$base_url" --jobs "$jobs" --no-cache -q \
      --shard "$i/$shards" --shard-output "$work/shard-$i.json" >/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  merge_start=$(date +%s.%N)
  "$orvane" merge "$work"/shard-*.json --project "$project" -q --json "$work/merged.json" >/dev/null
  merge_end=$(date +%s.%N)
  python3 - "$work" "$files" "$delay_ms" "$jobs" "$shards" "$start" "$end" \
    "$merge_start" "$merge_end" <<'PY'
import glob, json, math, sys
report = json.load(open(sys.argv[1] + "/merged.json"))
shard_calls = [json.load(open(p))["usage"]["calls"] for p in sorted(glob.glob(sys.argv[1] + "/shard-*.json"))]
n, delay, jobs, shards = (int(x) for x in sys.argv[2:6])
start, end, merge_start, merge_end = (float(x) for x in sys.argv[6:10])
assert report["complete"] and len(report["analyses"]) == n, "the merged review is not whole"
calls = report["usage"]["calls"]
formula = math.ceil(calls / (jobs * shards)) * delay / 1000
largest = math.ceil(max(shard_calls) / jobs) * delay / 1000
print(f"{shards:<4} {end - start:<9.2f} {formula:<10.2f} {largest:<10.2f} "
      f"{merge_end - merge_start:<9.2f} {calls:<7} {'/'.join(map(str, shard_calls))}")
PY
done

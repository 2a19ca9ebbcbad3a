#!/usr/bin/env bash
# What an answer-cache hit costs, through the real binary: a re-run of TREE with every answer
# already cached, against the offline review of the same tree (which makes no model call
# either). The goal is a cached re-run within 1.3x the offline review.
#
#   bench/cached_rerun_bench.sh [BUILD_DIR] [TREE] [RUNS]
#
# The first run fills a fresh cache from the fake model server; the timed re-runs go to a fresh
# server whose request count must stay zero. Each figure is the median of RUNS (default 3).
set -euo pipefail
build=${1:-build}
tree=${2:-/usr/include}
runs=${3:-3}
orvane="$build/orvane"
server="$build/tools/fake_model_server"
work=$(mktemp -d)
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export GEMINI_API_KEY=bench-key-for-the-fake-server
cache="$work/cache"

start_server() {
  rm -f "$work/port" "$work/stats"
  "$server" --port-file "$work/port" --stats-file "$work/stats" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  base_url="http://127.0.0.1:$(cat "$work/port")"
}
stop_server() {
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
}
# Seconds of one run (exit 1, findings, is a success here).
seconds_of() {
  /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    local code=$?
    [[ $code == 1 ]] || { cat "$work/err" >&2; return $code; }
  }
  cat "$work/time"
}
median() { python3 -c 'import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

echo "== filling the cache: $tree"
start_server
fill=$(seconds_of "$orvane" review "$tree" --base-url "$base_url" --jobs 8 --no-progress \
  --cache-dir "$cache" --json "$work/fill.json")
files=$(python3 -c "import json; print(len(json.load(open('$work/fill.json'))['analyses']))")
stop_server
echo "$files files analysed with the model in $fill s"

echo "== cached re-runs"
start_server
cached=()
for _ in $(seq "$runs"); do
  cached+=("$(seconds_of "$orvane" review "$tree" --base-url "$base_url" --jobs 8 --no-progress \
    --cache-dir "$cache" --json "$work/cached.json")")
done
requests=$(python3 -c "import json,os; p='$work/stats'; print(json.load(open(p))['requests'] if os.path.exists(p) else 0)")
stop_server
hits=$(python3 -c "import json; print(json.load(open('$work/cached.json'))['usage']['cache_hits'])")
echo "runs: ${cached[*]} s; $hits cache hits, $requests requests"

echo "== offline reviews"
unset GEMINI_API_KEY
offline=()
for _ in $(seq "$runs"); do
  offline+=("$(seconds_of "$orvane" review "$tree" --no-progress --json "$work/offline.json")")
done
echo "runs: ${offline[*]} s"

cached_median=$(median "${cached[@]}")
offline_median=$(median "${offline[@]}")
echo "cached re-run ${cached_median} s, offline ${offline_median} s:" \
  "$(python3 -c "print(f'{$cached_median / $offline_median:.2f}')")x (goal: 1.30x at most)"

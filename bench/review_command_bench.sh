#!/usr/bin/env bash
# End-to-end figures of `orvane review`, through the real binary:
#   1. latency-bound: 400 files, a model that answers every request after 500 ms, --jobs 16
#      (ideal wall time: ceil(400/16) x 0.5 s = 12.5 s);
#   2. overhead-bound: a big tree (default /usr/include) with a model that answers at once:
#      files per second end to end (JSON and Markdown reports included) and peak memory;
#   3. the offline review of the same tree against the dependency scan alone.
#
#   bench/review_command_bench.sh [BUILD_DIR] [TREE]
set -euo pipefail
build=${1:-build}
tree=${2:-/usr/include}
orvane="$build/orvane"
server="$build/tools/fake_model_server"
work=$(mktemp -d)
server_pid=""
trap '[[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export GEMINI_API_KEY=bench-key-for-the-fake-server
# Every run here pays for its answers; a cache of its own keeps the user's out of it.
export XDG_CACHE_HOME="$work/cache"

start_server() {
  rm -rf "$work/port" "$XDG_CACHE_HOME"
  "$server" --port-file "$work/port" "$@" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  base_url="http://127.0.0.1:$(cat "$work/port")"
}
stop_server() {
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
}
# seconds, and peak resident memory in MiB, of a command
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    local code=$?
    [[ $code == 1 ]] || { cat "$work/err" >&2; return $code; }
  }
  read -r seconds kib <"$work/time"
  echo "$seconds $((kib / 1024))"
}

echo "== latency-bound: 400 files, 500 ms per answer, --jobs 16"
mkdir -p "$work/p400"
for i in $(seq 400); do printf 'def f%d():\n    return %d\n' "$i" "$i" >"$work/p400/m$i.py"; done
start_server --delay-ms 500
read -r seconds mib < <(measure "$orvane" review "$work/p400" --base-url "$base_url" --jobs 16 \
  --no-progress --json "$work/p400.json")
stop_server
echo "wall ${seconds} s (ideal 12.5 s: $(python3 -c "print(f'{$seconds/12.5:.3f}')")x), peak ${mib} MiB"

echo "== overhead-bound: $tree with an instant model"
start_server
read -r seconds mib < <(measure "$orvane" review "$tree" --base-url "$base_url" --jobs 8 \
  --no-progress --json "$work/tree.json" --markdown "$work/tree.md")
stop_server
files=$(python3 -c "import json; d=json.load(open('$work/tree.json')); print(len(d['analyses']))")
echo "$files files in ${seconds} s = $(python3 -c "print(round($files/$seconds))") files/s, peak ${mib} MiB"

echo "== offline review of $tree against the dependency scan alone"
unset GEMINI_API_KEY
read -r offline offline_mib < <(measure "$orvane" review "$tree" --no-progress --json "$work/offline.json")
scan_ms=$("$build/bench/dependency_analyzer_bench" "$tree" 3 | sed -n 's/^scan + graph building *median wall *\([0-9.]*\) ms.*/\1/p')
echo "offline review ${offline} s (${offline_mib} MiB); the scan alone ${scan_ms} ms:" \
  "$(python3 -c "print(f'{$offline * 1000 / $scan_ms:.2f}')")x"

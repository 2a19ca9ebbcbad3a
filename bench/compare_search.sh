#!/usr/bin/env bash
# Side-by-side timing of whole processes searching DIR (default /usr/include), runs alternated
# so that a change in the machine's load hits every side alike:
#   ours       search_files_tool DIR PATTERN [REGEX] (the search skill, JSON on stdout)
#   reference  search_ref.py DIR PATTERN [REGEX] --summary (the Python reference, pathlib)
#   rg -j1     rg --no-config -uuu -j1 (ripgrep on one thread)
# Prints the median wall time of each over N runs and the ratios; checks that our file and
# match counts equal the reference's.
# Usage: bench/compare_search.sh [BUILD_DIR] [N] [DIR] [REFERENCE_RUNS]
#   (defaults: build 5 /usr/include N; fewer reference runs save minutes on large trees)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
repeat="${2:-5}"
directory="${3:-/usr/include}"
reference_runs="${4:-$repeat}"
tool="$build/tools/search_files_tool"
reference=""
for candidate in "$here/../../shared" "$here/../../../shared"; do
  [[ -f "$candidate/reference/search_ref.py" ]] && reference="$candidate/reference/search_ref.py" && break
done
[[ -x "$tool" ]] || { echo "build $tool first" >&2; exit 2; }
[[ -n "$reference" ]] || { echo "search_ref.py not found beside the checkout" >&2; exit 2; }
command -v rg > /dev/null || { echo "ripgrep (rg) is not installed" >&2; exit 2; }

/usr/bin/python3 - "$tool" "$reference" "$directory" "$repeat" "$reference_runs" <<'PY'
import json, os, statistics, subprocess, sys, time
tool, reference, directory, repeat, reference_runs = sys.argv[1:4] + [int(sys.argv[4]), int(sys.argv[5])]
cases = [
    ("glob", "**/*.h", "", ["--files", "-g", "*.h"]),
    ("todo", "**/*.h", "TODO|FIXME", ["--count-matches", "-g", "*.h", "TODO|FIXME"]),
    ("call", "**/*.h", r"\b\w+_t\s*\(", ["--count-matches", "-g", "*.h", r"\b\w+_t\s*\("]),
]

def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, done.stdout

print(f"load {os.getloadavg()[0]:.1f}; {directory}; {repeat} runs (reference {reference_runs})")
print(f"{'case':6} {'files':>6} {'matches':>8} {'ours ms':>9} {'ref ms':>9} {'rg -j1 ms':>10} {'ref/ours':>9} {'ours/rg':>8}")
for name, pattern, regex, rg_args in cases:
    ours_command = [tool, directory, pattern, regex, "100000000"]
    ref_command = ["/usr/bin/python3", reference, directory, pattern, regex, "100000000", "--summary"]
    rg_command = ["rg", "--no-config", "-uuu", "-j1", *rg_args, directory]
    ours, ref, rg = [], [], []
    summary = mine = None
    for run in range(repeat):
        seconds, out = timed(ours_command)
        ours.append(seconds)
        mine = json.loads(out)
        seconds, _ = timed(rg_command)
        rg.append(seconds)
        if run < reference_runs:
            seconds, out = timed(ref_command)
            ref.append(seconds)
            summary = json.loads(out)
    data = mine["data"]
    files = data["total_matches"]
    found = sum(m.get("content_matches", 0) for m in data["matches"])
    if (files, found) != (summary["total_matches"], summary["sum_content_matches"]):
        print(f"  {name}: counts differ from the reference: {files} {found} vs {summary}")
    o, r, g = (statistics.median(x) * 1e3 for x in (ours, ref, rg))
    print(f"{name:6} {files:>6} {found:>8} {o:>9.1f} {r:>9.1f} {g:>10.1f} {r / o:>9.2f} {o / g:>8.2f}")
PY

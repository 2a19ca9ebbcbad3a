#!/usr/bin/env bash
# Compares the import graph of the project dependency analyzer with the tools each ecosystem
# trusts, on published projects:
#   express, got, zod, axios  (npm packages)        against dependency-cruiser (npm)
#   jq, curl                  (Debian sources)      against `gcc -MM -MG`, transitive pairs
#   flask, requests           (Debian packages)     against Python's modulefinder
# For each project it prints the edges of both sides, the analyzer's precision (its edges the
# tool also has) and recall (the tool's edges it also has), and for C the includes left
# unresolved: all of them, and those the offline review would turn into bugs (not possibly
# generated), with and without the compilers' system include directories.
#
#   bench/compare_imports.sh [PROJECT ...]       (default: all eight)
#
# Environment: BUILD_DIR (default build; needs import_edges_bench, configured with
# -DORVANE_BENCHMARKS=ON), DATA (default bench/data/imports, git-ignored).
# Downloads once into DATA: `npm pack`, dependency-cruiser with `npm install --prefix`,
# `apt-get source --download-only` through a private deb-src list (the machine's apt
# configuration is not changed) and `apt-get download`. Needs node, npm, gcc, apt-get, python3.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
data=${DATA:-$repo/bench/data/imports}
edges_tool=$build/bench/import_edges_bench
python=/usr/bin/python3
projects=("$@")
[ ${#projects[@]} -gt 0 ] || projects=(express got zod axios jq curl flask requests)

[ -x "$edges_tool" ] || {
  echo "not built: $edges_tool (cmake -B build -DORVANE_BENCHMARKS=ON; cmake --build build --target import_edges_bench)" >&2
  exit 2
}
for tool in node npm gcc apt-get "$python"; do
  command -v "$tool" > /dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data/src" "$data/trees" "$data/out"

apt_private() {
  local d=$data/apt
  if [ ! -d "$d/lists" ]; then
    mkdir -p "$d/lists/partial" "$d/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" > "$d/sources.list"
  fi
  apt-get -q -o Dir::Etc::SourceList="$d/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" "$@"
}

fetch() {
  local project=$1 tree=$data/trees/$1
  [ -d "$tree" ] && return 0
  echo "fetching $project" >&2
  case $project in
    express|got|zod|axios)
      local version
      case $project in express) version=4 ;; got) version=14 ;; zod) version=3 ;; axios) version=1 ;; esac
      (cd "$data/src" && npm pack --silent "$project@$version" > /dev/null)
      mkdir -p "$tree.tmp"
      tar -xzf "$data/src/$project"-[0-9]*.tgz -C "$tree.tmp" --strip-components=1
      ;;
    jq|curl)
      ls "$data/apt/lists/"*Sources* > /dev/null 2>&1 || apt_private update > /dev/null
      (cd "$data/src" && apt_private source --download-only "$project" > /dev/null 2>&1)
      mkdir -p "$tree.tmp"
      tar -xf "$(ls "$data/src/${project}"_*.orig.tar.* | grep -v "\.asc$" | head -1)" -C "$tree.tmp" --strip-components=1
      ;;
    flask|requests)
      (cd "$data/src" && apt-get -q download "python3-$project" > /dev/null 2>&1)
      local unpacked=$data/src/$project-deb
      rm -rf "$unpacked"
      dpkg -x "$data/src/python3-${project}"_*.deb "$unpacked"
      mkdir -p "$tree.tmp"
      cp -r "$unpacked/usr/lib/python3/dist-packages/." "$tree.tmp/"
      ;;
  esac
  mv "$tree.tmp" "$tree"
}

# The folder both sides read: got's package holds its code under dist/, a folder the analyzer
# skips by name below the root.
tree_of() {
  case $1 in
    got) echo "$data/trees/got/dist/source" ;;
    *) echo "$data/trees/$1" ;;
  esac
}

reference() {
  local project=$1 tree out=$data/out/$1.ref
  tree=$(tree_of "$project")
  case $project in
    express|got|zod|axios)
      local cruiser=$data/tools/node_modules/.bin/depcruise
      [ -x "$cruiser" ] || npm install --silent --prefix "$data/tools" --no-audit --no-fund dependency-cruiser@16 > /dev/null
      (cd "$tree" && "$cruiser" --no-config --output-type json --exclude '(^|/)node_modules/' \
        --do-not-follow '(^|/)node_modules/' .) > "$out.json"
      "$python" - "$out.json" > "$out" <<'EOF'
import json, sys
doc = json.load(open(sys.argv[1]))
for module in doc["modules"]:
    print(f"node\t{module['source']}\t-\t0")
    for dep in module.get("dependencies", []):
        if dep.get("couldNotResolve") or dep.get("coreModule"):
            continue
        resolved = dep["resolved"]
        if "node_modules/" in resolved:
            continue
        print(f"edge\t{module['source']}\t{resolved}\t0")
EOF
      ;;
    jq|curl)
      local includes=()
      [ "$project" = jq ] && includes=(-Isrc -I.)
      [ "$project" = curl ] && includes=(-Iinclude -Ilib -Isrc)
      (cd "$tree" && find . -name '*.c' -not -path './docs/*' | sed 's|^\./||' | sort |
        while read -r file; do
          printf 'file\t%s\t' "$file"
          { gcc -MM -MG "${includes[@]}" "$file" 2> /dev/null || true; } | tr -d '\\\n' | tr -s ' '
          echo
        done) > "$out"
      ;;
    flask|requests)
      "$python" - "$tree" "$project" > "$out" <<'EOF'
import modulefinder, os, sys
root, package = os.path.realpath(sys.argv[1]), sys.argv[2]
names = []
for directory, _, files in os.walk(os.path.join(root, package)):
    for name in sorted(files):
        if name.endswith(".py"):
            rel = os.path.relpath(os.path.join(directory, name), root)[:-3].replace("/", ".")
            names.append(rel[:-9] if rel.endswith(".__init__") else rel)
edges = set()
class Finder(modulefinder.ModuleFinder):
    # The module whose code is being scanned: `from . import x` reaches import_hook without
    # its caller.
    scanning = []
    def scan_code(self, co, m):
        self.scanning.append(m)
        try:
            super().scan_code(co, m)
        finally:
            self.scanning.pop()
    def import_hook(self, name, caller=None, fromlist=None, level=-1):
        module = super().import_hook(name, caller, fromlist, level)
        if module is None and fromlist:  # a package imported with a from-list gives None
            full = name
            if level > 0 and caller is not None:
                parent = self.determine_parent(caller, level=level)
                full = f"{parent.__name__}.{name}" if name else parent.__name__
            module = self.modules.get(full)
        caller = self.scanning[-1] if self.scanning else None
        if caller is not None and caller.__file__ and module is not None:
            targets = [module] + [self.modules.get(f"{module.__name__}.{n}") for n in fromlist or []]
            for target in targets:
                if target is not None and target.__file__:
                    edges.add((caller.__file__, target.__file__))
        return module
finder = Finder(path=[root] + sys.path[1:])
script = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"compare_imports_{os.getpid()}.py")
with open(script, "w") as out:
    out.writelines(f"import {name}\n" for name in names)
try:
    finder.run_script(script)
finally:
    os.unlink(script)
for caller, target in sorted(edges):
    caller, target = os.path.realpath(caller), os.path.realpath(target)
    if caller.startswith(root + "/") and target.startswith(root + "/"):
        print(f"edge\t{os.path.relpath(caller, root)}\t{os.path.relpath(target, root)}\t0")
EOF
      ;;
  esac
}

analyzer() {
  local project=$1 tree args=()
  tree=$(tree_of "$project")
  [ "$project" = jq ] && args=(--search-dir src)
  [ "$project" = curl ] && args=(--search-dir include --search-dir lib --search-dir src)
  "$edges_tool" "$tree" "${args[@]}" > "$data/out/$project.ours" 2> "$data/out/$project.ours.log"
  case $project in
    jq|curl)
      "$edges_tool" "$tree" "${args[@]}" --system-includes > "$data/out/$project.ours-sys" \
        2> "$data/out/$project.ours-sys.log" ;;
  esac
}

for project in "${projects[@]}"; do
  fetch "$project"
  start=$(date +%s.%N)
  reference "$project"
  end=$(date +%s.%N)
  echo "$end - $start" | bc > "$data/out/$project.ref.seconds"
  analyzer "$project"
done

"$python" - "$data" "${projects[@]}" <<'EOF'
import os, sys
data, projects = sys.argv[1], sys.argv[2:]
out = os.path.join(data, "out")

def read(path, nodes=None):
    edges, missing = {}, []
    for line in open(path):
        kind, a, b, flag = line.rstrip("\n").split("\t")
        if kind == "edge":
            edges[(a, b)] = flag == "1"
        elif kind == "node":
            nodes.add(a)
        else:
            missing.append((a, b, flag == "1"))
    return edges, missing

def seconds(project):
    log = open(os.path.join(out, f"{project}.ours.log")).read().split()
    return float(log[log.index("scan") + 1])

def closure(edges, sources, unconditional_only):
    forward = {}
    for (a, b), conditional in edges.items():
        if unconditional_only and conditional:
            continue
        forward.setdefault(a, set()).add(b)
    pairs = set()
    for source in sources:
        seen, stack = set(), [source]
        while stack:
            for nxt in forward.get(stack.pop(), ()):
                if nxt not in seen and nxt != source:
                    seen.add(nxt)
                    stack.append(nxt)
        pairs |= {(source, h) for h in seen}
    return pairs

def ratio(a, b):
    return a / b if b else 1.0

print(f"{'project':<9} {'measure':<34} {'ours':>6} {'tool':>6} {'both':>6} {'precision':>9} {'recall':>7}")
for project in projects:
    ours, missing = read(os.path.join(out, f"{project}.ours"))
    ref_seconds = float(open(os.path.join(out, f"{project}.ref.seconds")).read())
    if project in ("jq", "curl"):
        tree = os.path.join(data, "trees", project)  # jq and curl are read at the top
        ref = set()
        sources = []
        for line in open(os.path.join(out, f"{project}.ref")):
            _, source, rule = line.rstrip("\n").split("\t")
            sources.append(source)
            for dep in rule.split(":", 1)[-1].split():
                dep = os.path.normpath(dep)
                if dep != source and not dep.startswith("..") and os.path.isfile(os.path.join(tree, dep)):
                    ref.add((source, dep))
        for label, only in (("transitive pairs, all edges", False),
                            ("transitive pairs, unconditional", True)):
            mine = closure(ours, sources, only)
            both = len(mine & ref)
            print(f"{project:<9} {label:<34} {len(mine):>6} {len(ref):>6} {both:>6}"
                  f" {ratio(both, len(mine)):>9.3f} {ratio(both, len(ref)):>7.3f}")
        conditional = sum(1 for c in ours.values() if c)
        print(f"{project:<9} {'direct edges, of them conditional':<34} {len(ours):>6} {'':>6} {conditional:>6}"
              f" ({ratio(conditional, len(ours)):.1%})")
        _, missing_sys = read(os.path.join(out, f"{project}.ours-sys"))
        for label, rows in (("missing includes", missing), ("missing, system dirs known", missing_sys)):
            bugs = sum(1 for m in rows if not m[2])
            print(f"{project:<9} {label:<34} {len(rows):>6} {'':>6} {'':>6}  bugs offline: {bugs}")
    else:
        scanned = set()
        ref, _ = read(os.path.join(out, f"{project}.ref"), scanned)
        # Only the files the tool read (dependency-cruiser reads no TypeScript without the
        # compiler installed), so that a file only one side reads counts for neither.
        mine = {e for e in ours if not scanned or e[0] in scanned}
        theirs = {e for e in ref}
        both = len(mine & theirs)
        print(f"{project:<9} {'direct edges':<34} {len(mine):>6} {len(theirs):>6} {both:>6}"
              f" {ratio(both, len(mine)):>9.3f} {ratio(both, len(theirs)):>7.3f}")
        wrong = sorted(mine - theirs)
        for a, b in wrong[:5]:
            print(f"{'':<9}   only ours: {a} -> {b}")
        for a, b in sorted(theirs - mine)[:5]:
            print(f"{'':<9}   only the tool's: {a} -> {b}")
        self_loops = sum(1 for a, b in mine if a == b)
        if self_loops:
            print(f"{'':<9}   self-loops: {self_loops}")
    print(f"{project:<9} {'seconds: analyzer scan / tool':<34} {seconds(project):>6.3f} {ref_seconds:>6.2f}")
EOF

#!/usr/bin/env bash
# The libraries work from outside: installed from this build and found with find_package(orvane),
# and as a subdirectory of another project. The consumer (tests/package/consumer) links
# orvane::core and orvane::text and must print the planned batches, lower-cased.
set -euo pipefail

source_dir="${ORVANE_SOURCE_DIR:?}"
build_dir="${ORVANE_BINARY_DIR:?}"
consumer="$source_dir/tests/package/consumer"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
expected=$'app.cpp \nütil.hpp \nlog.hpp '
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A sanitizer build's libraries need the sanitizer runtime in whatever links them.
consumer_flags=()
if grep -q '^ORVANE_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  consumer_flags=(-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined"
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined")
fi

# build_and_run <build dir> <cmake arguments...>: configures and builds the consumer, runs it.
build_and_run() {
  local dir=$1
  shift
  cmake -S "$consumer" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${consumer_flags[@]}" "$@" \
    >"$dir.log" 2>&1 &&
    cmake --build "$dir" --target consumer -j2 >>"$dir.log" 2>&1 || {
    cat "$dir.log" >&2
    return 1
  }
  "$dir/consumer"
}

# 1. Installed package.
prefix="$work/prefix"
if ! cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install"
else
  for file in include/orvane/core/wave_planner.hpp include/orvane/host/providers/ai_provider.hpp \
    lib/cmake/orvane/orvaneConfig.cmake lib/cmake/orvane/orvaneConfigVersion.cmake \
    lib/cmake/orvane/orvaneTargets.cmake lib/liborvane_core.a; do
    [[ -f "$prefix/$file" ]] || fail "the install has no $file"
  done
  if [[ -d "$prefix/include/orvane/support" || -e "$prefix/lib/liborvane_test_support.a" ]]; then
    fail "the test fakes were installed"
  fi
  if [[ -x "$build_dir/orvane" && ! -x "$prefix/bin/orvane" ]]; then
    fail "the command was not installed to bin/"
  fi
  if output="$(build_and_run "$work/installed" -DCMAKE_PREFIX_PATH="$prefix")"; then
    [[ "$output" == "$expected" ]] || fail "installed: printed"$'\n'"$output"
  else
    fail "installed: the consumer did not build or run"
  fi
fi

# 2. As a subdirectory: only the two libraries the consumer links are built, and the project's
# tests and benchmarks are off.
if output="$(build_and_run "$work/subdirectory" -DORVANE_SUBDIRECTORY="$source_dir")"; then
  [[ "$output" == "$expected" ]] || fail "subdirectory: printed"$'\n'"$output"
  targets="$(cmake --build "$work/subdirectory" --target help)"
  for target in core_tests wave_planner_bench; do
    ! grep -qw "$target" <<<"$targets" || fail "subdirectory: $target is built by default"
  done
else
  fail "subdirectory: the consumer did not build or run"
fi

((failures == 0)) && echo "package: installed and subdirectory consumers run"
exit $((failures > 0))

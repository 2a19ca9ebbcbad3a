#!/usr/bin/env bash
# scripts/check-layering: passes on this tree; on a small fixture tree it passes as written and,
# for each fault put into it, fails naming the file, the line and the folder reached.
set -euo pipefail

check="${ORVANE_SOURCE_DIR:?}/scripts/check-layering"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# low <- mid (PUBLIC, a header uses it) <- top (PRIVATE, only a .cpp uses it); hdr holds headers
# only; tests/low tests low with the shared support folder.
make_fixture() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t/src/low" "$t/src/mid" "$t/src/top" "$t/src/hdr" "$t/tests/low" "$t/tests/support"
  cat > "$t/CMakeLists.txt" <<'CMAKE'
orvane_module(lib_low src/low)
orvane_module(lib_hdr src/hdr)
# orvane_module(lib_mid src/mid) -- a comment, not a declaration
orvane_module(lib_mid src/mid
  PUBLIC lib_low)
orvane_module(lib_top src/top PUBLIC lib_hdr PRIVATE lib_mid)
CMAKE
  cat > "$t/tests/CMakeLists.txt" <<'CMAKE'
orvane_module(lib_support tests/support)
orvane_test(low_tests tests/low DEPS lib_low)
CMAKE
  printf '#pragma once\n#include <string>\n' > "$t/src/low/low.hpp"
  printf '#include "low/low.hpp"\n\nint low() { return 1; }\n' > "$t/src/low/low.cpp"
  printf '#pragma once\n' > "$t/src/hdr/hdr.hpp"
  printf '#pragma once\n#include "low/low.hpp"\n' > "$t/src/mid/mid.hpp"
  printf '#include "mid/mid.hpp"\n' > "$t/src/mid/mid.cpp"
  printf '#pragma once\n#include "hdr/hdr.hpp"\n' > "$t/src/top/top.hpp"
  printf '#include "top/top.hpp"\n#include "mid/mid.hpp"\n' > "$t/src/top/top.cpp"
  printf '#pragma once\n' > "$t/tests/support/fake.hpp"
  printf '#pragma once\n' > "$t/tests/low/fixture.hpp"
  printf '#include "low/low.hpp"\n#include "support/fake.hpp"\n#include "fixture.hpp"\n' \
    > "$t/tests/low/low_test.cpp"
}

# name | change made to the fixture | the lines the check must print, joined by " ;; " (none
# when it must pass)
cases=(
  "as written|true|"
  "wrong-way include|printf '#include <vector>\n\n#include \"mid/mid.hpp\"\n' >> src/low/low.cpp|src/low/low.cpp:6: includes \"mid/mid.hpp\": lib_low (src/low) may not use lib_mid (src/mid)"
  "header-only folder not declared|printf '#include \"hdr/hdr.hpp\"\n' >> src/mid/mid.cpp|src/mid/mid.cpp:2: includes \"hdr/hdr.hpp\": lib_mid (src/mid) may not use lib_hdr (src/hdr)"
  "reached only through a dependency|printf '#include \"low/low.hpp\"\n' >> src/top/top.cpp|src/top/top.cpp:3: includes \"low/low.hpp\": lib_top (src/top) may not use lib_low (src/low)"
  "header uses a PRIVATE dependency|printf '#include \"mid/mid.hpp\"\n' >> src/top/top.hpp|src/top/top.hpp:3: includes \"mid/mid.hpp\": a header of lib_top uses lib_mid, which is not a PUBLIC dependency"
  "declared but unused|printf '#include \"top/top.hpp\"\n' > src/top/top.cpp|CMakeLists.txt: lib_top declares lib_mid, but no file of src/top includes it"
  "PUBLIC used only by .cpp files|printf '#pragma once\n' > src/mid/mid.hpp; printf '#include \"low/low.hpp\"\n' >> src/mid/mid.cpp|CMakeLists.txt: lib_mid declares lib_low PUBLIC, but only .cpp files of src/mid include it: make it PRIVATE"
  "folder owned by no target|mkdir src/posix; printf '#pragma once\n' > src/posix/fd.hpp|src/posix/fd.hpp: folder src/posix belongs to no target (declare it with orvane_module, orvane_program or orvane_test)"
  "include of a folder owned by no target|mkdir src/posix; printf '#pragma once\n' > src/posix/fd.hpp; printf '#include \"posix/fd.hpp\"\n' >> src/low/low.cpp|src/low/low.cpp:4: includes \"posix/fd.hpp\", from folder src/posix, which belongs to no target ;; src/posix/fd.hpp: folder src/posix belongs to no target (declare it with orvane_module, orvane_program or orvane_test)"
  "test reaches past what it links|printf '#include \"top/top.hpp\"\n' >> tests/low/low_test.cpp|tests/low/low_test.cpp:4: includes \"top/top.hpp\": low_tests (tests/low) may not use lib_top (src/top)"
  "separate project under tests is skipped|mkdir -p tests/consumer; touch tests/consumer/CMakeLists.txt; printf '#include \"top/top.hpp\"\n' > tests/consumer/main.cpp|"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name change expected <<<"$entry"
  tree="$work/tree"
  make_fixture "$tree"
  (cd "$tree" && eval "$change")
  status=0
  output="$("$check" "$tree" 2>&1)" || status=$?
  if [[ -z "$expected" ]]; then
    if ((status != 0)); then
      echo "FAIL [$name]: expected a pass, got status $status:"$'\n'"$output"
      failures=$((failures + 1))
    fi
  else
    faults="$(grep -v '^check-layering:' <<<"$output" | sort)"
    wanted="$(sed 's/ ;; /\n/g' <<<"$expected" | sort)"
    if ((status != 1)) || [[ "$faults" != "$wanted" ]]; then
      echo "FAIL [$name]: expected status 1 and exactly"$'\n'"$wanted"
      echo "got status $status:"$'\n'"$output"
      failures=$((failures + 1))
    fi
  fi
done

# A malformed declaration is a usage error, not a silent pass.
make_fixture "$work/tree"
printf 'orvane_module(lib_bad src/low lib_low)\n' >> "$work/tree/CMakeLists.txt"
if "$check" "$work/tree" >/dev/null 2>&1; then
  echo "FAIL [malformed declaration]: the check passed"
  failures=$((failures + 1))
fi

if ! output="$("$check" "$ORVANE_SOURCE_DIR" 2>&1)"; then
  echo "FAIL [this tree]:"$'\n'"$output"
  failures=$((failures + 1))
fi

((failures == 0)) && echo "check-layering: ${#cases[@]} fixture cases and this tree pass"
exit $((failures > 0))

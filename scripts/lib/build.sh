# SPDX-License-Identifier: MIT
# Building and testing as every script does it. Sourced by the scripts.
#
#   jobs                      the number of jobs to build and test with: one a
#                             processor (nproc)
#   program_in DIR CMAKE_ARGUMENT...
#                             builds the program in DIR, configured with the
#                             arguments when DIR has no build yet, and prints
#                             its path
#   run_ctest DIR             runs the tests of the build in DIR, then names
#                             each case that skipped, with its reason
jobs=$(nproc)

program_in() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" --target ggtkgv -j "$jobs" >/dev/null
  echo "$dir/ggtkgv"
}

# A case that skips (CTest's skip status, 77) says why in its output, on a
# line "skipped: REASON" (tests/harness/cases.py, run_cases); each is named here on
# a line "skipped case NAME: REASON", which scripts/lib/stages.sh counts.
run_ctest() {
  local dir=$1 status=0
  rm -f "$dir/Testing/cases.xml"
  # The record's path is taken from the build directory.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit Testing/cases.xml || status=$?
  [ -f "$dir/Testing/cases.xml" ] || return $((status ? status : 1))
  python3 - "$dir/Testing/cases.xml" <<'PYTHON'
import sys
import xml.etree.ElementTree as tree

for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is not None:
        lines = (case.findtext("system-out") or "").splitlines()
        reasons = [line[len("skipped: "):] for line in lines if line.startswith("skipped: ")]
        said = [line for line in lines if line.strip()]
        reason = (reasons or said or [case.find("skipped").get("message") or "it gave no reason"])[-1]
        print(f"skipped case {case.get('name')}: {reason}")
PYTHON
  return $status
}

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How scripts/test-all counts its stages (scripts/lib/stages.sh) and how a
# stage whose tools are missing skips (scripts/lib/tools.sh), with stand-in
# stages: a skip is counted and named, never passed; in CI it fails the run;
# the first failure ends the run; cases that skipped are counted.
#
#   tests/scripts/stages_test.sh      (CTest runs it as Stages)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A run of stand-in stages: passes, one whose tool is missing, one with a
# case that skipped, one that fails when asked to, and one after it.
cat >"$work/run" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
source "$root/scripts/lib/stages.sh"
source "$root/scripts/lib/tools.sh"
needs_a_missing_tool() {
  need_tools stand-in "the stand-in stage is not run" "nothing" no-such-tool-anywhere || exit
  echo "ran without its tool"
}
export -f need_tools skip_unless_ci missing_tools needs_a_missing_tool
stage "First" bash -c 'echo first'
stage "Missing tool" bash -c needs_a_missing_tool
stage "With a case" bash -c 'echo "skipped case EndToEnd.x: no namespace here"'
stage "Failing" bash -c '[ "\${FAIL:-}" != yes ]'
stage "After" bash -c 'echo after'
stages_end
SCRIPT
chmod +x "$work/run"

# check WHAT WANTED_STATUS WANTED_LAST_LINE [ENVIRONMENT...]
check() {
  local what=$1 wanted_status=$2 wanted_last=$3 status=0
  shift 3
  env -u CI "$@" "$work/run" >"$work/output" 2>&1 || status=$?
  local last  # without the run's time, which varies
  last=$(tail -n 1 "$work/output" | sed 's/; [0-9]* s$//')
  if [ "$status" != "$wanted_status" ] || [ "$last" != "$wanted_last" ]; then
    echo "FAIL $what: status $status, want $wanted_status; last line:"
    echo "  $last"
    echo "want:"
    echo "  $wanted_last"
    sed 's/^/     | /' "$work/output"
    failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}

check "a missing tool skips its stage, named and counted" 77 \
  "stages: 4 passed, 0 failed, 1 skipped (Missing tool); 1 cases skipped"
grep -qx "skipped case EndToEnd.x: no namespace here" "$work/output" ||
  { echo "FAIL the skipped case is not named with its reason"; failures=$((failures + 1)); }
grep -q "stand-in: SKIPPED: the stand-in stage is not run; missing: no-such-tool-anywhere" "$work/output" ||
  { echo "FAIL the skipped stage does not say why"; failures=$((failures + 1)); }
grep -q "^skipped *[0-9]* s  Missing tool$" "$work/output" ||
  { echo "FAIL the skipped stage is not listed with its time"; failures=$((failures + 1)); }
if grep -q "ran without its tool" "$work/output"; then
  echo "FAIL the stage without its tool ran on"
  failures=$((failures + 1))
fi

check "in CI a missing tool fails the run, which stops there" 1 \
  "stages: 1 passed, 1 failed, 0 skipped; 0 cases skipped" CI=true

check "a failing stage ends the run" 1 \
  "stages: 2 passed, 1 failed, 1 skipped (Missing tool); 1 cases skipped" FAIL=yes
if grep -q "^after$" "$work/output"; then
  echo "FAIL a stage ran after the failure"
  failures=$((failures + 1))
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }

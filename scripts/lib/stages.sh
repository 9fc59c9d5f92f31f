# SPDX-License-Identifier: MIT
# A run of stages, as scripts/test-all runs them: each under a heading, timed,
# and counted as passed, failed or skipped; the run stops at the first
# failure. Sourced by scripts/test-all.
#
#   stage NAME COMMAND...
#
# runs COMMAND as the stage NAME: exit status 0 passes it, 77 skips it (the
# command says why: scripts/lib/tools.sh), anything else fails it and ends the
# run. Its output goes on to standard output (standard error too), and each
# line "skipped case NAME: REASON" in it (scripts/lib/build.sh, run_ctest) is
# counted as a case that skipped.
#
#   stages_end
#
# prints each stage with its time and result, then the summary, on the last
# line:
#
#   stages: N passed, F failed, K skipped (NAMES); C cases skipped; T s
#
# and exits with 0 when every stage passed, 1 when one failed, 77 when one was
# skipped: a skip is never a pass; in CI (CI=true) a skipped stage fails the
# run. A case that skipped is named with its reason and counted, and leaves
# the status alone: its stage ran, and the case said why its subject cannot
# be tested there.
stages_passed=()
stages_skipped=()
stages_failed=()
stages_table=()
stages_cases=()
stages_started=$SECONDS

stage() {
  local name=$1
  shift
  printf '\n=== %s ===\n' "$name"
  local started=$SECONDS status=0 output
  output=$(mktemp)
  { "$@" 2>&1 | tee "$output"; status=${PIPESTATUS[0]}; } || true
  mapfile -t -O ${#stages_cases[@]} stages_cases < <(grep '^skipped case ' "$output" | sed 's/^skipped case //')
  rm -f "$output"
  local took=$((SECONDS - started)) result
  case $status in
    0) result=passed stages_passed+=("$name") ;;
    77) result=skipped stages_skipped+=("$name") ;;
    *) result=failed stages_failed+=("$name") ;;
  esac
  printf '=== %s: %s, %d s ===\n' "$name" "$result" "$took"
  stages_table+=("$(printf '%-8s %5d s  %s' "$result" "$took" "$name")")
  [ "$result" != failed ] || stages_end
}

stages_end() {
  printf '\n=== Summary ===\n'
  printf '%s\n' "${stages_table[@]}"
  local case
  for case in "${stages_cases[@]}"; do
    echo "skipped case $case"
  done
  local skipped=""
  if [ ${#stages_skipped[@]} -gt 0 ]; then
    skipped=" ($(IFS=,; echo "${stages_skipped[*]}" | sed 's/,/, /g'))"
  fi
  printf 'stages: %d passed, %d failed, %d skipped%s; %d cases skipped; %d s\n' \
    ${#stages_passed[@]} ${#stages_failed[@]} ${#stages_skipped[@]} "$skipped" ${#stages_cases[@]} \
    $((SECONDS - stages_started))
  if [ ${#stages_failed[@]} -gt 0 ]; then
    exit 1
  elif [ ${#stages_skipped[@]} -gt 0 ]; then
    [ "${CI:-}" != "true" ] || { echo "CI must test everything: a stage skipped fails the run" >&2; exit 1; }
    exit 77
  fi
  exit 0
}

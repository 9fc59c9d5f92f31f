# SPDX-License-Identifier: MIT
# What a stage of the tests does when the tools it needs are missing: outside
# CI it says so and is skipped, so that someone without Wine or a cross
# compiler can still run everything else; in CI (CI=true) it fails, since CI
# must test everything. Sourced by the scripts that have such a stage.
#
#   need_tools SCRIPT WHAT INSTALL TOOL...
#
# returns 0 when every TOOL is there: a command on PATH or, when it begins
# with "/", a file. Otherwise it calls skip_unless_ci with the missing ones:
#
#   skip_unless_ci SCRIPT WHAT INSTALL MISSING...
#
# says on standard error that WHAT is skipped, what is missing and how to
# install it (INSTALL, the command), then exits 1 in CI and returns 1 outside
# it. SCRIPT names the caller. A whole script skips with
#
#   need_tools scripts/test-x "the x build" "scripts/install-deps x" tool... || exit 0
#
# and one stage of a script with `if need_tools ...; then ...; fi`.
need_tools() {
  local script=$1 what=$2 install=$3 tool
  shift 3
  local missing=()
  for tool in "$@"; do
    case $tool in
      /*) [ -e "$tool" ] || missing+=("$tool") ;;
      *) command -v "$tool" >/dev/null 2>&1 || missing+=("$tool") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] || skip_unless_ci "$script" "$what" "$install" "${missing[@]}"
}

skip_unless_ci() {
  local script=$1 what=$2 install=$3
  shift 3
  echo "$script: SKIPPED: $what; missing: $*" >&2
  echo "$script: to install them, as root: $install" >&2
  if [ "${CI:-}" = "true" ]; then
    echo "$script: CI must test everything: failing" >&2
    exit 1
  fi
  return 1
}

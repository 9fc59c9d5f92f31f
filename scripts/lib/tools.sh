# SPDX-License-Identifier: MIT
# Every check of the tools a script needs. Sourced by the scripts.
#
#   missing_tools TOOL...
#
# prints each TOOL that is not there, one a line: a command on PATH or, when
# it begins with "/", a file; "a|b" is there when either is.
#
#   need_tools SCRIPT WHAT INSTALL TOOL...
#
# for a stage of the tests: returns 0 when every TOOL is there, else calls
# skip_unless_ci with the missing ones:
#
#   skip_unless_ci SCRIPT WHAT INSTALL MISSING...
#
# says on standard error that WHAT is skipped, what is missing and how to
# install it (INSTALL, the command), then exits 1 in CI (CI=true: CI must test
# everything) and returns 77 outside it, the status of a skip (as CTest's and
# automake's): a skip is never a pass. A whole script skips with
#
#   need_tools scripts/test-x "the x build is not tested" "scripts/install-deps x" tool... || exit
#
# and one part of a script with `need_tools ... || skipped=77`, going on with
# the rest and exiting with $skipped at the end.
#
#   require_tools SCRIPT GROUP TOOL...
#
# for a command someone runs to get something done: when a TOOL is missing,
# installs the Debian packages of GROUP (scripts/install-deps GROUP: as root;
# otherwise it says what to install), then fails if any is still missing.
missing_tools() {
  local tool alternative found
  local -a alternatives
  for tool in "$@"; do
    found=false
    IFS='|' read -r -a alternatives <<<"$tool"
    for alternative in "${alternatives[@]}"; do
      case $alternative in
        /*) [ -e "$alternative" ] && found=true ;;
        *) command -v "$alternative" >/dev/null 2>&1 && found=true ;;
      esac
    done
    $found || echo "$tool"
  done
}

need_tools() {
  local script=$1 what=$2 install=$3
  shift 3
  local missing
  mapfile -t missing < <(missing_tools "$@")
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
  return 77
}

require_tools() {
  local script=$1 group=$2
  shift 2
  local missing root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mapfile -t missing < <(missing_tools "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  "$root/scripts/install-deps" "$group" >&2
  mapfile -t missing < <(missing_tools "$@")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$script: missing: ${missing[*]} (the $group group of scripts/install-deps)" >&2
    exit 1
  fi
}

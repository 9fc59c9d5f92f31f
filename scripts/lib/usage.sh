# SPDX-License-Identifier: MIT
# A script's --help is the comment that opens it. Sourced by the scripts.
#
#   usage SCRIPT          prints that comment, without its "# " and the
#                         licence line
#   usage_error SCRIPT MESSAGE...
#                         says what is wrong, and where the help is; exits 2
usage() {
  sed -n '2,${/^#/!q; /SPDX-License-Identifier/d; s/^# \{0,1\}//; p}' "$1"
}

usage_error() {
  local script=$1
  shift
  echo "$script: $*; see $script --help" >&2
  exit 2
}

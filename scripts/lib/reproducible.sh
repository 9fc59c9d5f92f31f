# SPDX-License-Identifier: MIT
# The settings under which a build gives the same bytes whatever the clone's
# path, the umask, the time zone, the locale and the user, for scripts/release
# and scripts/build-static (sourced by both):
#
#   reproducible_settings SCRIPT ROOT
#
# fixes the umask, the time zone and the locale, leaves CFLAGS, CXXFLAGS,
# CPPFLAGS and LDFLAGS from the environment out (a release is what the sources
# say), exports SOURCE_DATE_EPOCH (the last commit's time when it is not set)
# and sets reproducible_cmake, the CMake options every build of the release
# takes: cmake/reproducible.cmake, which has the compilers write the clone's
# path, whatever it holds, as ".", and cmake/link-record.cmake, which has the
# linker record what it links in. SCRIPT names the caller in its messages.
reproducible_settings() {
  local script=$1 root=$2
  umask 022
  export TZ=UTC LC_ALL=C
  unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) || {
      echo "$script: no commit to take the time from: set SOURCE_DATE_EPOCH" >&2
      exit 2
    }
  fi
  export SOURCE_DATE_EPOCH
  reproducible_cmake=(-DCMAKE_PROJECT_ggtkgv_INCLUDE="$root/cmake/reproducible.cmake"
    -DCMAKE_PROJECT_INCLUDE="$root/cmake/link-record.cmake")
}

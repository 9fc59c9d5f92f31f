# SPDX-License-Identifier: MIT
# Writes one setting of a build's CPack configuration to a file, for
# scripts/release (the version, the contact, the description):
#   cmake -D config=BUILD/CPackConfig.cmake -D field=CPACK_PACKAGE_VERSION -D output=FILE -P package-field.cmake
include(${config})
file(WRITE ${output} "${${field}}")

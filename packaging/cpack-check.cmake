# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack: a package is made only from a build with Debian's compiler and linker flags and
# Debian's folders (the certificate module in /usr/lib/<arch>/tm60e, as the tool looks for it),
# and its archive members take the build's timestamp, as dpkg-deb's do.
if(NOT CPACK_TM60E_DEBIAN_FLAGS OR NOT CPACK_TM60E_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "configure the build with -DTM60E_DEBIAN_FLAGS=ON -DCMAKE_INSTALL_PREFIX=/usr to package it")
endif()
if(CPACK_TM60E_SOURCE_DATE_EPOCH AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TM60E_SOURCE_DATE_EPOCH})
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# Build settings that make the programs fit for a distribution: one timestamp for everything the
# build embeds, and optionally Debian's compiler and linker flags for builds outside debhelper.

# SOURCE_DATE_EPOCH: the caller's (dpkg-buildpackage sets it) or the date of the newest Debian
# changelog entry, so two builds of one source give the same files.
set(TM60E_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT TM60E_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TM60E_SOURCE_DATE_EPOCH "")
  set(changelog ${CMAKE_SOURCE_DIR}/debian/changelog)
  find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
  if(DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${changelog} -S Timestamp
      OUTPUT_VARIABLE TM60E_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  else()
    # The trailer line " -- NAME <MAIL>  DATE" of the first entry; GNU date reads DATE.
    file(STRINGS ${changelog} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" trailer_date "${trailer}")
    execute_process(COMMAND date -u -d "${trailer_date}" +%s
      OUTPUT_VARIABLE TM60E_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT TM60E_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(WARNING "no date from debian/changelog: builds embed the time they run")
    set(TM60E_SOURCE_DATE_EPOCH "")
  endif()
endif()
if(TM60E_SOURCE_DATE_EPOCH)
  # string(TIMESTAMP) follows it too: the manual pages' date.
  set(ENV{SOURCE_DATE_EPOCH} ${TM60E_SOURCE_DATE_EPOCH})
  string(TIMESTAMP TM60E_RELEASE_DATE "%Y-%m-%d" UTC)

  # Qt's resource compiler writes each file's modification time into the program unless
  # SOURCE_DATE_EPOCH is set while it runs; every build tool reaches rcc through Qt6::rcc, so
  # that target runs it through a wrapper that sets it.
  get_target_property(rcc Qt6::rcc IMPORTED_LOCATION)
  get_target_property(rcc_configs Qt6::rcc IMPORTED_CONFIGURATIONS)
  if(NOT rcc)
    foreach(config IN LISTS rcc_configs)
      get_target_property(rcc Qt6::rcc IMPORTED_LOCATION_${config})
      if(rcc)
        break()
      endif()
    endforeach()
  endif()
  if(rcc AND UNIX)
    set(wrapper ${CMAKE_BINARY_DIR}/tools/rcc)
    file(CONFIGURE OUTPUT ${wrapper}.in CONTENT
      "#!/bin/sh\nSOURCE_DATE_EPOCH=@TM60E_SOURCE_DATE_EPOCH@ exec \"@rcc@\" \"$@\"\n" @ONLY)
    file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION ${wrapper})
    foreach(config IN LISTS rcc_configs)
      set_target_properties(Qt6::rcc PROPERTIES IMPORTED_LOCATION_${config} ${wrapper})
    endforeach()
  endif()
else()
  string(TIMESTAMP TM60E_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

# Debian wants the changelog compressed next to the copyright; a debhelper build installs both
# itself and turns this off.
option(TM60E_INSTALL_DOCS "Install the copyright and the compressed changelog" ON)

# Debian's flags (hardening included) for builds that dpkg-buildpackage does not drive, such as
# a CPack package; the CPack configuration insists on them.
option(TM60E_DEBIAN_FLAGS "Add the flags of dpkg-buildflags (hardening=+all)" OFF)
if(TM60E_DEBIAN_FLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE flags_${kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${flags_CPPFLAGS} ${flags_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${flags_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${flags_LDFLAGS}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${flags_LDFLAGS}")
endif()

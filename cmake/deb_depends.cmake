# Run by cpack before it packs the Debian package (CPACK_PRE_BUILD_SCRIPTS):
# the package's Depends from dpkg-shlibdeps on the staged programs, with the
# C library's clause raised to CPACK_MODULE_LIBC_FLOOR, so that the control
# file names libc6 once, with the higher of the two versions.

find_program(_shlibdeps dpkg-shlibdeps)
if(NOT _shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian package dpkg-dev)")
endif()
set(_root "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_root}" "${_root}/*")
set(_programs "")
foreach(f IN LISTS _files)
  # ELF files only: the documents and the parameter file are no input.
  file(READ "${_root}/${f}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    list(APPEND _programs "${f}")
  endif()
endforeach()
# dpkg-shlibdeps wants the layout of a source package around it.
file(MAKE_DIRECTORY "${_root}/debian" "${_root}/DEBIAN")
file(WRITE "${_root}/debian/control" "")
execute_process(COMMAND "${_shlibdeps}" --ignore-missing-info -O ${_programs}
  WORKING_DIRECTORY "${_root}"
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_root}/debian" "${_root}/DEBIAN")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps ${_programs}: ${_err}")
endif()
string(REGEX REPLACE "^.*Depends=" "" _out "${_out}")
string(REPLACE ", " ";" _clauses "${_out}")
set(_depends "")
set(_libc_named OFF)
foreach(clause IN LISTS _clauses)
  if(clause MATCHES "^libc6( \\(>= ([0-9.]+)\\))?$")
    set(_libc_named ON)
    if(NOT CMAKE_MATCH_2 OR CMAKE_MATCH_2 VERSION_LESS CPACK_MODULE_LIBC_FLOOR)
      set(clause "libc6 (>= ${CPACK_MODULE_LIBC_FLOOR})")
    endif()
  endif()
  list(APPEND _depends "${clause}")
endforeach()
if(NOT _libc_named)
  list(APPEND _depends "libc6 (>= ${CPACK_MODULE_LIBC_FLOOR})")
endif()
list(JOIN _depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

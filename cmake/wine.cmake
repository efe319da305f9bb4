# A Windows build run on Linux: every test program runs under Wine, in a
# Wine prefix of the build folder (quiet, independent of the home folder),
# created at build time so that test discovery and the tests find it ready.
# The prefix reports Windows XP, and the copies of the program named
# module-<version>.exe the other versions Wine can report, so that every
# text of the operating-system block can be seen.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()

find_program(MODULE_WINE wine REQUIRED)
find_program(MODULE_WINESERVER wineserver REQUIRED)
set(MODULE_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix")
set(MODULE_WINE_ENV "WINEPREFIX=${MODULE_WINE_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR env ${MODULE_WINE_ENV} "${MODULE_WINE}")

# Windows versions by the name Wine gives them, each reached through the
# copy of the program of that name.
set(MODULE_WINE_VERSIONS win31 nt351 win95 nt40 win98 winme win2k winxp win2003 win7)

set(_stamp "${MODULE_WINE_PREFIX}/module-prefix.stamp")
add_custom_command(OUTPUT "${_stamp}"
  COMMAND env ${MODULE_WINE_ENV} "WINESERVER=${MODULE_WINESERVER}" "WINE=${MODULE_WINE}"
          sh "${PROJECT_SOURCE_DIR}/tools/wine-prefix" ${MODULE_WINE_VERSIONS}
  COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/wine-prefix"
  COMMENT "Creating the Wine prefix of the tests"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS "${_stamp}")

# One persistent Wine server for the whole test run, so that no test pays
# Wine's start-up: a fixture that every test of the build requires (see
# MODULE_TEST_PROPERTIES). A server left by test discovery is ended first.
# The first program of a Wine session starts Wine's own services, which
# keep that program's output open as long as the server lives: a program
# of the fixture with its output on /dev/null starts them, so that no
# test's output stays open after its end.
function(module_add_wine_fixture)
  add_test(NAME wine.server.start
    COMMAND env ${MODULE_WINE_ENV} sh -c [[
"$1" -k 2>/dev/null; "$1" -w
"$1" -p </dev/null >/dev/null 2>&1
"$2" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1]] sh "${MODULE_WINESERVER}" "${MODULE_WINE}")
  add_test(NAME wine.server.stop
    COMMAND env ${MODULE_WINE_ENV} "${MODULE_WINESERVER}" -k)
  set_tests_properties(wine.server.start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine.server.stop PROPERTIES FIXTURES_CLEANUP wine)
endfunction()
set(MODULE_TEST_PROPERTIES FIXTURES_REQUIRED wine)

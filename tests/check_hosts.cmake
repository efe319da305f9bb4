# cmake -DSOURCE_DIR=<project> -DSCRATCH_DIR=<folder> -P check_hosts.cmake
# Configures the project in the scratch folder once per host name below,
# each holding a port, a scheme or a path, and fails unless every configure
# is refused with a message that names the setting, its value and KVL_PORT.
cmake_minimum_required(VERSION 3.25)
set(cases
  "MODULE_HOST_1=127.0.0.1:18443"
  "MODULE_MULTI_HOST_2=https://pay.example"
  "MODULE_HOST_3=pay.example/cgi"
  "MODULE_MULTI_HOST_4=//pay.example"
  "MODULE_HOST_4=pay.example?x=1"
  "MODULE_MULTI_HOST_1=pay.example#top"
  "MODULE_HOST_2=user@pay.example")
set(failures "")
foreach(case IN LISTS cases)
  string(FIND "${case}" "=" eq)
  string(SUBSTRING "${case}" 0 ${eq} var)
  math(EXPR after "${eq} + 1")
  string(SUBSTRING "${case}" ${after} -1 host)
  file(REMOVE_RECURSE "${SCRATCH_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${SCRATCH_DIR}" -DMODULE_BUILD_TESTS=OFF "-D${case}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  # CMake folds a long message over several indented lines.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(status EQUAL 0)
    list(APPEND failures "${case}: configured")
  else()
    foreach(word "${var} is '${host}'" "KVL_PORT")
      string(FIND "${err}" "${word}" at)
      if(at LESS 0)
        list(APPEND failures "${case}: refused without \"${word}\": ${err}")
      endif()
    endforeach()
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()

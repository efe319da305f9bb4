# cmake -DBUILD_DIR=<windows build folder> -DCPACK=<cpack> -DRUN=<emulator|arguments> -P zip_test.cmake
# The Windows package of one build folder: cpack's zip, unpacked into a
# temporary folder, holds the program and the sample parameter file, and
# the unpacked program answers a run without parameters with the error
# page of -7 and exit status 1.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" RUN "${RUN}")
set(work "${BUILD_DIR}/package-test")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/unpacked")
execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G ZIP -B "${work}"
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB zip "${work}/module-*.zip")
list(LENGTH zip count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip in ${work}, found: ${zip}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}" WORKING_DIRECTORY "${work}/unpacked"
  RESULT_VARIABLE status)
file(GLOB_RECURSE program "${work}/unpacked/*/cgi-bin/module.exe")
file(GLOB_RECURSE sample "${work}/unpacked/*/kvlinfos.txt")
if(NOT status EQUAL 0 OR NOT program OR NOT sample)
  message(FATAL_ERROR "the zip holds no cgi-bin/module.exe or no kvlinfos.txt")
endif()
execute_process(COMMAND ${RUN} "${program}" WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
string(FIND "${out}" "KORVEL INPUT ERROR (code -7)" at)
if(NOT status EQUAL 1 OR at EQUAL -1)
  message(FATAL_ERROR "the unpacked program answered status ${status}:\n${out}")
endif()
message(STATUS "ok: ${zip}")

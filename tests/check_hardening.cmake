# cmake -DREADELF=<readelf> -DFILE=<program> [-DFORTIFIED=ON] -P check_hardening.cmake
# Fails unless the ELF program has its relocated data read-only after
# start-up (a GNU_RELRO segment), every function bound at start-up
# (BIND_NOW), stack canaries (it imports __stack_chk_fail) and, with
# FORTIFIED, checked buffer functions (it imports a __*_chk function).
cmake_minimum_required(VERSION 3.25)
function(read_elf var option)
  execute_process(COMMAND "${READELF}" -W ${option} "${FILE}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} ${option} ${FILE} failed: ${status}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

read_elf(segments --segments)
read_elf(dynamic --dynamic)
read_elf(symbols --dyn-syms)
set(missing "")
if(NOT segments MATCHES "\n *GNU_RELRO ")
  list(APPEND missing "no GNU_RELRO segment")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]* BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
  list(APPEND missing "no BIND_NOW flag")
endif()
# An imported symbol: undefined here, its version after "@".
if(NOT symbols MATCHES " UND __stack_chk_fail(@|\n)")
  list(APPEND missing "no import of __stack_chk_fail")
endif()
string(REGEX MATCHALL " UND __[a-z0-9_]+_chk(@|\n)" checked "${symbols}")
list(FILTER checked EXCLUDE REGEX "__stack_chk")
if(FORTIFIED AND NOT checked)
  list(APPEND missing "no import of a checked buffer function (__*_chk)")
endif()
if(missing)
  list(JOIN missing "; " missing)
  message(FATAL_ERROR "${FILE}: ${missing}")
endif()
list(LENGTH checked count)
message(STATUS "${FILE}: RELRO, BIND_NOW, __stack_chk_fail, ${count} checked functions")

# The hardening of Debian's own packages for every program of a Linux
# build: buffer functions checked against the sizes the compiler knows,
# stack canaries, and the relocated data (the tables of pointers, the
# functions' addresses) read-only once the loader has bound everything.
# Their cost on a request is in docs/PERFORMANCE.md.
option(MODULE_HARDENING "Build with the hardening options of Debian's packages (Linux)" ON)

# module_hardening_options(<compile var> <link var>): the hardening options
# that dpkg-buildflags gives with every hardening feature on, for the
# architecture built for. Only those (the format checks that make a
# variable format text an error among them): its optimisation, debugging
# and other warning options are the project's own choice. Without
# dpkg-buildflags, the options that it gives on Debian 12.
function(module_hardening_options compile_var link_var)
  set(compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(link -Wl,-z,relro -Wl,-z,now)
  find_program(MODULE_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(MODULE_DPKG_BUILDFLAGS)
  if(MODULE_DPKG_BUILDFLAGS)
    set(env DEB_BUILD_MAINT_OPTIONS=hardening=+all)
    # A 32-bit x86 build on a 64-bit machine, or an arm64 build: the flags
    # of that architecture, not the machine's own.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
      list(APPEND env DEB_HOST_ARCH=i386)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      list(APPEND env DEB_HOST_ARCH=arm64)
    endif()
    set(got "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env} "${MODULE_DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(APPEND got ${flags})
    endforeach()
    set(compile ${got})
    list(FILTER compile INCLUDE REGEX
      "^(-[DU]_FORTIFY_SOURCE(=.*)?|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-mbranch-protection=.*|-Wformat|-Werror=format-security)$")
    set(link ${got})
    list(FILTER link INCLUDE REGEX "^-Wl,-z,(relro|now)$")
  endif()
  set(${compile_var} ${compile} PARENT_SCOPE)
  set(${link_var} ${link} PARENT_SCOPE)
endfunction()

# Windows has none of these: its loader has no lazy binding nor RELRO, and
# the linker already marks the program for ASLR and DEP. MinGW's stack
# canaries and checked functions come from libssp, whose start-up seeds the
# canary through ADVAPI32's CryptGenRandom: the program would need a DLL
# beyond the three it imports.
if(MODULE_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  module_hardening_options(_compile _link)
  # The sanitizers replace the buffer functions with their own checked
  # ones, which the fortified calls would go round; and the checks need
  # an optimised build (the C library warns in every file otherwise).
  set(_fortify ${_compile})
  list(FILTER _fortify INCLUDE REGEX "_FORTIFY_SOURCE")
  list(FILTER _compile EXCLUDE REGEX "_FORTIFY_SOURCE")
  if(MODULE_SANITIZE OR MODULE_BUILD_FUZZERS)
    set(_fortify "")
  else()
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${_fortify}>")
  endif()
  add_compile_options(${_compile})
  add_link_options(${_link})
  string(JOIN " " _all ${_fortify} ${_compile} ${_link})
  message(STATUS "Hardening: ${_all}")
endif()

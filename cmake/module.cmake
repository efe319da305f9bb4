# Helpers that build the program's library for one release profile and a
# program on top of it with one set of default host names. The tests build
# both profiles with loopback hosts beside the merchant's own build.

set(MODULE_CORE_SOURCES
  params/catalogue.cpp
  params/errors.cpp
  params/numbers.cpp
  params/cgi_request.cpp
  params/sources.cpp
  params/checks.cpp
  params/urls.cpp
  params/acquire.cpp
  servers/server_list.cpp
  servers/probe.cpp
  payload/crc16.cpp
  payload/record.cpp
  payload/scrambler.cpp
  payload/data_reader.cpp
  render/output.cpp
  render/html_page.cpp
  render/phone_pages.cpp
  render/error_pages.cpp
  driver/program.cpp
)

# The programs link the GNU toolchain's runtime (libstdc++, libgcc) the
# same way whether gcc builds them or clang does with GNU ld (the arm64
# build); the fuzz build's libFuzzer runtime links its own way.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT MODULE_BUILD_FUZZERS))
  set(MODULE_GNU_RUNTIME ON)
else()
  set(MODULE_GNU_RUNTIME OFF)
endif()

function(module_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wformat=2)
  endif()
endfunction()

# One section per function and per datum, so that the program's link can
# leave out those it never reaches (--gc-sections in module_add_program).
function(module_function_sections target)
  if(MODULE_GNU_RUNTIME AND NOT WIN32)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
endfunction()

# Whether the linker packs relative relocations, and the C library of the
# system being built for reads them (see module_add_program). The arm64
# linker of binutils 2.40 takes the option but warns that it ignores it:
# that warning is a failure here.
include(CheckCXXSourceCompiles)
if(MODULE_GNU_RUNTIME AND NOT WIN32)
  set(CMAKE_REQUIRED_LINK_OPTIONS "-Wl,-z,pack-relative-relocs")
  check_cxx_source_compiles("int main() { return 0; }" MODULE_PACKED_RELOCATIONS
    FAIL_REGEX "pack-relative-relocs ignored")
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# module_sanitizer_defaults(<target>): in the sanitizer build, the options
# that make every report end the program at once.
function(module_sanitizer_defaults target)
  if(MODULE_SANITIZE)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/driver/sanitizer_defaults.cpp")
  endif()
endfunction()

# module_core_name(<var> <profile> <locked>): the name of the library of
# that profile, with "_locked" for the locked build.
function(module_core_name var profile locked)
  string(REPLACE "." "" tag "${profile}")
  if(locked)
    set(${var} module_core_${tag}_locked PARENT_SCOPE)
  else()
    set(${var} module_core_${tag} PARENT_SCOPE)
  endif()
endfunction()

# module_add_core(<profile> [LOCKED]): the static library module_core_<501|401>,
# or module_core_<501|401>_locked built with MODULE_LOCKED_SERVER_PARAMETERS.
function(module_add_core profile)
  cmake_parse_arguments(ARG "LOCKED" "" "" ${ARGN})
  module_core_name(lib ${profile} "${ARG_LOCKED}")
  if(TARGET ${lib})
    return()
  endif()
  list(TRANSFORM MODULE_CORE_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/src/" OUTPUT_VARIABLE srcs)
  add_library(${lib} STATIC ${srcs})
  target_include_directories(${lib} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  module_function_sections(${lib})
  if(profile STREQUAL "4.01")
    target_compile_definitions(${lib} PUBLIC MODULE_RELEASE_401=1)
  endif()
  if(ARG_LOCKED)
    target_compile_definitions(${lib} PUBLIC MODULE_LOCKED_SERVER_PARAMETERS=1)
  endif()
  module_warnings(${lib})
endfunction()

# module_platform: the realisation of the platform services of the system
# being built for. The unit tests link the scripted one of tests/ instead.
if(WIN32)
  add_library(module_platform STATIC "${PROJECT_SOURCE_DIR}/src/platform/platform_win32.cpp")
  target_link_libraries(module_platform PUBLIC wsock32)
else()
  add_library(module_platform STATIC "${PROJECT_SOURCE_DIR}/src/platform/platform_posix.cpp")
endif()
target_include_directories(module_platform PUBLIC "${PROJECT_SOURCE_DIR}/src")
module_warnings(module_platform)
module_function_sections(module_platform)

# libfcgi for the FastCGI responder module-fcgi, on Linux only. Its header
# is the same for every architecture; the i386 build links the i386
# library of the run-time package (libfcgi0ldbl:i386), whose development
# package cannot sit beside the x86-64 one.
if(NOT WIN32)
  find_path(MODULE_FCGI_INCLUDE_DIR fcgiapp.h)
  find_library(MODULE_FCGI_LIBRARY NAMES fcgi libfcgi.so.0)
endif()
if(MODULE_FCGI_INCLUDE_DIR AND MODULE_FCGI_LIBRARY)
  set(MODULE_HAVE_FCGI ON)
else()
  set(MODULE_HAVE_FCGI OFF)
  if(NOT WIN32)
    message(STATUS "libfcgi not found (Debian package libfcgi-dev): no module-fcgi")
  endif()
endif()

# module_add_hosts(<target> HOSTS h1..h4 MULTI_HOSTS m1..m4): the object
# library <target> of the default URLs made of these host names.
function(module_add_hosts target)
  cmake_parse_arguments(ARG "" "" "HOSTS;MULTI_HOSTS" ${ARGN})
  add_library(${target} OBJECT "${PROJECT_SOURCE_DIR}/src/servers/default_hosts.cpp")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  foreach(i RANGE 0 3)
    math(EXPR n "${i} + 1")
    list(GET ARG_HOSTS ${i} h)
    list(GET ARG_MULTI_HOSTS ${i} m)
    target_compile_definitions(${target} PRIVATE "MODULE_HOST_${n}=\"${h}\"" "MODULE_MULTI_HOST_${n}=\"${m}\"")
  endforeach()
endfunction()

# module_add_program(<target> <profile> <output dir> [LOCKED] [INSPECTOR|FCGI]
#                    HOSTS h1..h4 MULTI_HOSTS m1..m4): the program, or with
# INSPECTOR the inspector module-inspect, or with FCGI the FastCGI
# responder module-fcgi, on the library of that profile (the locked one
# with LOCKED).
function(module_add_program target profile outdir)
  cmake_parse_arguments(ARG "LOCKED;INSPECTOR;FCGI" "" "HOSTS;MULTI_HOSTS" ${ARGN})
  if(ARG_LOCKED)
    module_add_core(${profile} LOCKED)
  else()
    module_add_core(${profile})
  endif()
  module_core_name(lib ${profile} "${ARG_LOCKED}")
  module_add_hosts(${target}_hosts HOSTS ${ARG_HOSTS} MULTI_HOSTS ${ARG_MULTI_HOSTS})
  if(ARG_INSPECTOR)
    set(entry inspect/main.cpp inspect/inspect.cpp)
    set(name module-inspect)
  elseif(ARG_FCGI)
    set(entry fcgi/main.cpp)
    set(name module-fcgi)
  else()
    set(entry driver/main.cpp)
    if(MODULE_GNU_RUNTIME)
      list(APPEND entry driver/terminate_handler.cpp)
    endif()
    set(name module)
  endif()
  list(TRANSFORM entry PREPEND "${PROJECT_SOURCE_DIR}/src/")
  add_executable(${target} ${entry} $<TARGET_OBJECTS:${target}_hosts>)
  target_link_libraries(${target} PRIVATE ${lib} module_platform)
  if(ARG_FCGI)
    target_include_directories(${target} PRIVATE "${MODULE_FCGI_INCLUDE_DIR}")
    target_link_libraries(${target} PRIVATE "${MODULE_FCGI_LIBRARY}")
  endif()
  module_sanitizer_defaults(${target})
  module_warnings(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY "${outdir}")
  # Every request is a new process: a statically linked C++ runtime halves
  # the start-up time, and on Windows leaves only system libraries to find.
  # The C library stays dynamic, since the resolver needs it.
  if(MODULE_GNU_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # What the program maps counts towards its resident memory: the kernel
  # maps the pages around each one it runs. Dropping the sections no call
  # reaches (the reader of KVL_DATA, most of the C++ runtime linked in)
  # takes 135 KB (two fifths) off the file; the run stays the same.
  if(MODULE_GNU_RUNTIME AND NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--gc-sections)
  endif()
  # A position-independent program relocates every pointer of its tables
  # (the catalogue's names and checks, the pages' texts) when it starts:
  # nearly 600 relocations of 24 bytes each, 14 KB of the file that the
  # kernel maps. Packed, they take a few hundred bytes. The program then needs a C library that reads
  # packed relocations (glibc 2.36 or later); the linker marks it so, and
  # the package's dependency follows from that mark.
  if(MODULE_PACKED_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

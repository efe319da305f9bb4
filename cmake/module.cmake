# Helpers that build the program's library for one release profile and a
# program on top of it with one set of default host names. The tests build
# both profiles with loopback hosts beside the merchant's own build.

# module_sources(<list> <file>...): the files, named in the CMakeLists.txt
# of the folder of src/ that holds them, added to one of the build's lists:
#   CORE       the program's library (module_add_core)
#   PROGRAM    the entry of module, INSPECTOR of module-inspect, FCGI of
#              module-fcgi (module_add_program)
#   HOSTS      the default URLs made of the build's host names
#   SANITIZER  the sanitizer build's report options
#   WORDING    the merchant's wording of the parameters (docs tests only)
# Each folder lists its files in the order they are compiled.
function(module_sources list)
  list(TRANSFORM ARGN PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE files)
  set_property(GLOBAL APPEND PROPERTY MODULE_${list}_SOURCES ${files})
endfunction()

# module_sources_of(<var> <list>): the files of that list.
function(module_sources_of var list)
  get_property(files GLOBAL PROPERTY MODULE_${list}_SOURCES)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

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
    module_sources_of(srcs SANITIZER)
    target_sources(${target} PRIVATE ${srcs})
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
  module_sources_of(srcs CORE)
  add_library(${lib} STATIC ${srcs})
  target_include_directories(${lib} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  # The library calls the platform services. A program that links the
  # scripted platform of the tests (platform_fake.cpp) names it beside the
  # library: its definitions come first on the link line, and the library
  # of the real platform then supplies nothing.
  target_link_libraries(${lib} PUBLIC module_platform)
  module_function_sections(${lib})
  if(profile STREQUAL "4.01")
    target_compile_definitions(${lib} PUBLIC MODULE_RELEASE_401=1)
  endif()
  if(ARG_LOCKED)
    target_compile_definitions(${lib} PUBLIC MODULE_LOCKED_SERVER_PARAMETERS=1)
  endif()
  module_warnings(${lib})
endfunction()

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
  module_sources_of(srcs HOSTS)
  add_library(${target} OBJECT ${srcs})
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
    module_sources_of(entry INSPECTOR)
    set(name module-inspect)
  elseif(ARG_FCGI)
    module_sources_of(entry FCGI)
    set(name module-fcgi)
  else()
    module_sources_of(entry PROGRAM)
    set(name module)
  endif()
  add_executable(${target} ${entry} $<TARGET_OBJECTS:${target}_hosts>)
  target_link_libraries(${target} PRIVATE ${lib})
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

# Installing the program where a web server runs CGI programs, and the
# packages of it: a Debian package on Linux (the architecture of the build:
# amd64, or i386 from a 32-bit build), a zip on Windows. `cpack` in any
# build folder packs that folder's build.

# Debian's web servers run CGI programs from /usr/lib/cgi-bin: the default
# prefix is /usr unless one was given.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32)
  set(CMAKE_INSTALL_PREFIX "/usr" CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

# The locked build is a package of its own name, so that a merchant sees
# which of the two is installed; each replaces the other.
if(MODULE_LOCKED_SERVER_PARAMETERS)
  set(MODULE_PACKAGE_NAME "module-locked")
  set(_other_package "module")
else()
  set(MODULE_PACKAGE_NAME "module")
  set(_other_package "module-locked")
endif()

if(WIN32)
  set(_doc_default ".")
else()
  set(_doc_default "${CMAKE_INSTALL_DATAROOTDIR}/doc/${MODULE_PACKAGE_NAME}")
endif()
set(MODULE_CGI_DIR "lib/cgi-bin" CACHE STRING
  "Folder, relative to the prefix or absolute, that module is installed in (the web server's CGI folder)")
if(WIN32 AND MODULE_CGI_DIR STREQUAL "lib/cgi-bin")
  set(MODULE_CGI_DIR "cgi-bin" CACHE STRING "" FORCE)
endif()
set(MODULE_DOC_DIR "${_doc_default}" CACHE STRING
  "Folder, relative to the prefix or absolute, of the README, the documents and the sample configurations")
# The parameter file is a setting of the machine, outside every folder a
# web server hands out: /etc/module for the prefix /usr, where the sample
# web server configurations name it, else PREFIX/etc/module (decided when
# installing, as `cmake --install --prefix` may change the prefix). Windows
# has no such folder: the zip carries it beside the documents.
set(MODULE_CONF_DIR "" CACHE STRING
  "Folder, relative to the prefix or absolute, of the parameter file kvlinfos.txt (empty: the default above)")
if(WIN32 AND MODULE_CONF_DIR STREQUAL "")
  set(_conf_dir "${MODULE_DOC_DIR}")
else()
  set(_conf_dir "${MODULE_CONF_DIR}")
endif()

install(TARGETS module RUNTIME DESTINATION "${MODULE_CGI_DIR}" COMPONENT program)
# The inspector is a command for the merchant, not a CGI program: it goes
# where commands go, out of the web server's reach.
install(TARGETS module_inspect RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
# The FastCGI responder is no CGI program either: a web server or systemd
# starts it, and needs no privilege for it, and the merchant runs it by
# hand with --listen, so it goes beside the inspector (/usr/bin). Its
# systemd units go where Debian's packages put theirs, /lib/systemd/system
# for the prefix /usr, else PREFIX/lib/systemd/system (decided when
# installing, as for the parameter file below).
if(MODULE_HAVE_FCGI)
  install(TARGETS module_fcgi RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
  set(_units "${PROJECT_SOURCE_DIR}/deploy/systemd/module-fcgi.socket"
    "${PROJECT_SOURCE_DIR}/deploy/systemd/module-fcgi.service")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/(usr/?)?$\")
      set(_dir \"/lib/systemd/system\")
    else()
      set(_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    endif()
    file(INSTALL ${_units} DESTINATION \"\${_dir}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  " COMPONENT program)
endif()

# The parameter file, all its lines commented out, never goes over a file
# that is there already: it holds the merchant's numbers and servers.
set(_sample "${PROJECT_SOURCE_DIR}/deploy/kvlinfos.txt")
install(CODE "
  set(_dir \"${_conf_dir}\")
  if(_dir STREQUAL \"\" AND CMAKE_INSTALL_PREFIX MATCHES \"^/(usr/?)?$\")
    set(_dir \"/etc/module\")
  elseif(_dir STREQUAL \"\")
    set(_dir \"\${CMAKE_INSTALL_PREFIX}/etc/module\")
  elseif(NOT IS_ABSOLUTE \"\${_dir}\")
    set(_dir \"\${CMAKE_INSTALL_PREFIX}/\${_dir}\")
  endif()
  set(_target \"\$ENV{DESTDIR}\${_dir}/kvlinfos.txt\")
  if(EXISTS \"\${_target}\")
    message(STATUS \"Kept: \${_target} (the sample is not installed over it)\")
  else()
    file(INSTALL \"${_sample}\" DESTINATION \"\${_dir}\")
  endif()
" COMPONENT program)

install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${MODULE_DOC_DIR}" COMPONENT program)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/deploy/lighttpd" "${PROJECT_SOURCE_DIR}/deploy/apache"
  "${PROJECT_SOURCE_DIR}/deploy/nginx" "${PROJECT_SOURCE_DIR}/deploy/www"
  DESTINATION "${MODULE_DOC_DIR}/examples" COMPONENT program)
if(NOT WIN32)
  # A Debian package's documents: the copyright file and, compressed, the
  # changelog of a native package.
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    configure_file("${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in" "${PROJECT_BINARY_DIR}/changelog" @ONLY)
    execute_process(COMMAND "${GZIP_PROGRAM}" -9nc "${PROJECT_BINARY_DIR}/changelog"
      OUTPUT_FILE "${PROJECT_BINARY_DIR}/changelog.gz")
    install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" DESTINATION "${MODULE_DOC_DIR}" COMPONENT program)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/deploy/debian/copyright" DESTINATION "${MODULE_DOC_DIR}" COMPONENT program)
  # The manual pages, compressed as Debian installs them.
  set(_page_names module.1 module-inspect.1)
  if(MODULE_HAVE_FCGI)
    list(APPEND _page_names module-fcgi.1)
  endif()
  if(GZIP_PROGRAM)
    set(_pages "")
    foreach(page ${_page_names})
      add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/man/${page}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/man/${page}" "${PROJECT_BINARY_DIR}/man/${page}"
        COMMAND "${GZIP_PROGRAM}" -9nf "${PROJECT_BINARY_DIR}/man/${page}"
        DEPENDS "${PROJECT_SOURCE_DIR}/man/${page}"
        VERBATIM)
      list(APPEND _pages "${PROJECT_BINARY_DIR}/man/${page}.gz")
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${_pages})
    install(FILES ${_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
  else()
    list(TRANSFORM _page_names PREPEND "${PROJECT_SOURCE_DIR}/man/")
    install(FILES ${_page_names}
      DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
  endif()
endif()
# The documents for the merchant, the payment server's team and the
# developers, in docs/ beside the README as in the source tree, so that
# the README's links hold where it is installed too.
install(FILES "${PROJECT_SOURCE_DIR}/docs/parameters.md" "${PROJECT_SOURCE_DIR}/docs/errors.md"
  "${PROJECT_SOURCE_DIR}/docs/payment-data.md" "${PROJECT_SOURCE_DIR}/docs/developers.md"
  "${PROJECT_SOURCE_DIR}/docs/PERFORMANCE.md" DESTINATION "${MODULE_DOC_DIR}/docs" COMPONENT program)

# --- CPack ---------------------------------------------------------------
set(CPACK_PACKAGE_NAME "${MODULE_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "module")
set(CPACK_PACKAGE_CONTACT "module maintainers <module@packages.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CGI program handing a shopper over to a card payment server")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "module is the CGI program that a merchant's web site runs to hand a
shopper over to a card payment server: it checks the payment parameters,
finds the first payment server that answers, and writes a page whose form
posts the scrambled payment data to it.")
set(CPACK_PACKAGE_VERSION "${MODULE_RELEASE}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME "windows-x86")
  else()
    set(CPACK_SYSTEM_NAME "windows-x64")
  endif()
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  # The architecture of what this build folder made: i386 for a 32-bit
  # x86 build (the i386 build), arm64 for aarch64, amd64 for x86-64; a
  # cache variable names any other.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_arch "i386")
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(_arch "arm64")
  else()
    set(_arch "amd64")
  endif()
  set(MODULE_DEB_ARCHITECTURE "${_arch}" CACHE STRING "Debian architecture of the package")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${MODULE_DEB_ARCHITECTURE}")
  set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
  set(CPACK_DEBIAN_PACKAGE_SECTION "web")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  # The C library's version from the programs themselves (dpkg-shlibdeps),
  # when dpkg knows the C library of the package's architecture; else any
  # libc6.
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _host_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND dpkg -s "libc6:${MODULE_DEB_ARCHITECTURE}" RESULT_VARIABLE _libc_known
    OUTPUT_QUIET ERROR_QUIET)
  # Packed relocations need glibc 2.36, a need without a symbol, which
  # dpkg-shlibdeps does not see: the C library's one clause then takes the
  # higher of the two versions (cmake/deb_depends.cmake, run by cpack).
  set(CPACK_MODULE_LIBC_FLOOR "")
  if(MODULE_PACKED_RELOCATIONS)
    set(CPACK_MODULE_LIBC_FLOOR "2.36")
  endif()
  if((_host_arch STREQUAL MODULE_DEB_ARCHITECTURE OR _libc_known EQUAL 0) AND CPACK_MODULE_LIBC_FLOOR)
    set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb_depends.cmake")
  elseif(_host_arch STREQUAL MODULE_DEB_ARCHITECTURE OR _libc_known EQUAL 0)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  elseif(CPACK_MODULE_LIBC_FLOOR)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CPACK_MODULE_LIBC_FLOOR})")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
  # Without dpkg-shlibdeps, module-fcgi's library is named by hand.
  if(CPACK_DEBIAN_PACKAGE_DEPENDS AND MODULE_HAVE_FCGI)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libfcgi0ldbl")
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS "${_other_package}")
  set(CPACK_DEBIAN_PACKAGE_REPLACES "${_other_package}")
  # The parameter file is the merchant's: a conffile, which an upgrade
  # keeps as edited.
  if(MODULE_CONF_DIR STREQUAL "")
    set(_deb_conf_dir "/etc/module")
  elseif(IS_ABSOLUTE "${MODULE_CONF_DIR}")
    set(_deb_conf_dir "${MODULE_CONF_DIR}")
  else()
    set(_deb_conf_dir "${CPACK_PACKAGING_INSTALL_PREFIX}/${MODULE_CONF_DIR}")
  endif()
  file(WRITE "${PROJECT_BINARY_DIR}/deb/conffiles" "${_deb_conf_dir}/kvlinfos.txt\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb/conffiles")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lighttpd | apache2 | nginx")
endif()
include(CPack)

# Files that a Debian package needs beside the program, installed by every
# `cmake --install` as well, and the CPack settings: `cpack -G DEB` in a build
# tree packages exactly what `cmake --install` installs, under /usr.

find_program(VELDRIN_GZIP gzip)
mark_as_advanced(VELDRIN_GZIP)

# Installs `source` into `destination` compressed as `name`.gz (gzip -9n: no
# name or time stamp, so the same file gives the same bytes), or as it is
# where there is no gzip.
function(veldrin_install_compressed source destination name)
  if(VELDRIN_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/compressed
      COMMAND ${VELDRIN_GZIP} -9n -c ${source} > ${compressed}
      DEPENDS ${source}
      VERBATIM)
    string(MAKE_C_IDENTIFIER "compressed_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()

# A manual page of docs/, in section 1.
function(veldrin_install_manual_page page)
  veldrin_install_compressed(${PROJECT_SOURCE_DIR}/docs/${page} ${CMAKE_INSTALL_MANDIR}/man1 ${page})
endfunction()

# The licence in the machine-readable copyright format, and the changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" licence_terms "${licence}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: veldrin\n\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  " ${licence_terms}\n")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
veldrin_install_compressed(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR}
                           changelog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VELDRIN developers")
set(CPACK_PACKAGE_CONTACT
    "VELDRIN maintainers <maintainers@users.noreply.c-seed-c3095747.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console monitor for the VELDRIN cell machine assembly language")
# The summary is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VELDRIN is a small assembly language for an abstract machine of 131072
signed 32-bit cells, eleven instructions and no jump. The monitor gives the
whole tool chain in one process: a preprocessor with macros, includes and
conditions, an assembler with labels and assembly-time expressions, an
executor with single step and trace, a memory dump and a listing.
veldrin-run compiles and runs one program from the shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link (the C++ runtime, the line
# editor).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)

# Installs the build tree into a scratch prefix and checks that the monitor,
# veldrin-run, their manual pages, the guide, the copyright and changelog
# files, every example and every library file are where the install
# directories say, that the installed programs
# start, and that a program compiled in the installed library's directory
# includes it.
#
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DBINDIR=...
#              -DMANDIR=... -DDOCDIR=... -DDATADIR=... [-DGZ=.gz] -P install_check.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE log
  ERROR_VARIABLE log)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${log}")
endif()

# Manual pages and the changelog are compressed where the build found gzip
# (GZ is then ".gz").
set(expected "${BINDIR}/veldrin" "${MANDIR}/man1/veldrin.1${GZ}" "${DOCDIR}/language.md"
             "${DOCDIR}/library.md"
             "${BINDIR}/veldrin-run" "${MANDIR}/man1/veldrin-run.1${GZ}" "${DOCDIR}/copyright"
             "${DOCDIR}/changelog${GZ}")
file(GLOB_RECURSE examples RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*")
foreach(example ${examples})
  if(NOT example MATCHES ",opp$")
    list(APPEND expected "${DOCDIR}/examples/${example}")
  endif()
endforeach()
if(NOT "${DOCDIR}/examples/hello.asm" IN_LIST expected OR
   NOT "${DOCDIR}/examples/count.asm" IN_LIST expected)
  message(FATAL_ERROR "the examples were not found in ${SOURCE_DIR}/examples")
endif()

file(GLOB library RELATIVE "${SOURCE_DIR}/lib" "${SOURCE_DIR}/lib/*.inc")
if(NOT "output.inc" IN_LIST library)
  message(FATAL_ERROR "the library was not found in ${SOURCE_DIR}/lib")
endif()
foreach(file ${library})
  list(APPEND expected "${DATADIR}/veldrin/lib/${file}")
endforeach()

set(missing "")
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    string(APPEND missing "  ${path}\n")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed under ${PREFIX}:\n${missing}")
endif()

file(GLOB_RECURSE intermediate "${PREFIX}/*,opp")
if(intermediate)
  message(FATAL_ERROR "intermediate files were installed: ${intermediate}")
endif()

file(WRITE "${PREFIX}/quit" "Q\n")
execute_process(
  COMMAND "${PREFIX}/${BINDIR}/veldrin"
  INPUT_FILE "${PREFIX}/quit"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "^Welcome to VELDRIN")
  message(FATAL_ERROR "the installed monitor did not start and quit (${result}):\n${output}")
endif()

execute_process(
  COMMAND "${PREFIX}/${BINDIR}/veldrin-run" --version
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "^veldrin-run ")
  message(FATAL_ERROR "the installed veldrin-run did not start (${result}):\n${output}")
endif()

# Include paths are taken from the monitor's working directory, so a program
# anywhere reaches the installed library from the directory above lib/.
file(WRITE "${PREFIX}/check.asm" "##<lib/output\\.inc.\nx:      CITE 42\n        PUTN(x) NEWLINE()\n        STOP\n")
file(WRITE "${PREFIX}/commands" "C${PREFIX}/check.asm\nG\nQ\n")
execute_process(
  COMMAND "${PREFIX}/${BINDIR}/veldrin"
  WORKING_DIRECTORY "${PREFIX}/${DATADIR}/veldrin"
  INPUT_FILE "${PREFIX}/commands"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "Code uses [0-9]+ cells\n:\\) 42\n")
  message(FATAL_ERROR "a program did not compile with the installed library (${result}):\n${output}")
endif()

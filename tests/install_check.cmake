# Installs the build tree into a scratch prefix and checks that the monitor,
# veldrin-run, their manual pages, the guide, the copyright and changelog
# files, every example and every library file are where the install
# directories say, that the installed programs
# start, that a program compiled in the installed library's directory
# includes it, and that an example copied to another directory finds the
# installed library, with veldrin-run and with the monitor when
# VELDRIN_INCLUDE_PATH is set.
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
             "${DOCDIR}/library.md" "${DOCDIR}/debugging.md" "${BINDIR}/veldrin-dap"
             "${MANDIR}/man1/veldrin-dap.1${GZ}"
             "${BINDIR}/veldrin-lsp" "${MANDIR}/man1/veldrin-lsp.1${GZ}"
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

# An example copied to a directory of one's own finds the installed library
# through veldrin-run's search list, wherever the prefix is; the monitor
# searches the same list when VELDRIN_INCLUDE_PATH is set.
set(work "${PREFIX}-work")
file(REMOVE_RECURSE "${work}")
file(COPY "${PREFIX}/${DOCDIR}/examples/times.asm" DESTINATION "${work}")
file(WRITE "${work}/in" "6\n")
execute_process(
  COMMAND "${PREFIX}/${BINDIR}/veldrin-run" --input in times.asm
  WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output STREQUAL "6\n12\n18\n24\n30\n36\n42\n48\n54\n60\n")
  message(FATAL_ERROR "a copied example did not run with the installed library (${result}):\n"
                      "${output}${errors}")
endif()
file(WRITE "${work}/commands" "Ctimes.asm\nQ\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env VELDRIN_INCLUDE_PATH= "${PREFIX}/${BINDIR}/veldrin"
  WORKING_DIRECTORY "${work}"
  INPUT_FILE "${work}/commands"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "Code uses [0-9]+ cells\n")
  message(FATAL_ERROR "the monitor did not find the installed library through "
                      "VELDRIN_INCLUDE_PATH (${result}):\n${output}")
endif()
file(REMOVE_RECURSE "${work}")

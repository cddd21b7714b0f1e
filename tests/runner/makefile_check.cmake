# Runs the README's Makefile rule (the block after "<!-- makefile -->") with
# make: a good source gives its output, a source that does not compile or
# whose run fails makes make fail and leaves no target behind, twice in a row.
#
# Usage: cmake -DMAKE=... -DRUNNER=... -DREADME=... -DWORK=... -P makefile_check.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${README}" readme)
string(FIND "${readme}" "<!-- makefile -->" start)
if(start LESS 0)
  message(FATAL_ERROR "no Makefile rule marked in ${README}")
endif()
string(SUBSTRING "${readme}" ${start} -1 readme)
if(NOT readme MATCHES "```make\n(.*)")
  message(FATAL_ERROR "the marked Makefile block is missing")
endif()
set(rest "${CMAKE_MATCH_1}")
string(FIND "${rest}" "\n```" end)
string(SUBSTRING "${rest}" 0 ${end} makefile)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/Makefile" "${makefile}\n")
file(WRITE "${WORK}/good.asm" "OUTPUT c\nSTOP\nc: CITE 65\n")
file(WRITE "${WORK}/broken.asm" "OUTPUT c\nBOGUS !\n")
file(WRITE "${WORK}/failing.asm" "OUTPUT c\nDIV z, c\nSTOP\nc: CITE 65\nz: CITE 0\n")

execute_process(COMMAND "${MAKE}" "VELDRIN_RUN=${RUNNER}" good.out
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE log
                ERROR_VARIABLE log)
file(READ "${WORK}/good.out" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "A")
  message(FATAL_ERROR "make good.out failed (${result}) or wrote '${output}':\n${log}")
endif()

foreach(source broken failing)
  foreach(round 1 2)
    execute_process(COMMAND "${MAKE}" "VELDRIN_RUN=${RUNNER}" ${source}.out
                    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result OUTPUT_VARIABLE log
                    ERROR_VARIABLE log)
    if(result EQUAL 0)
      message(FATAL_ERROR "make ${source}.out succeeded in round ${round}:\n${log}")
    endif()
    if(EXISTS "${WORK}/${source}.out")
      message(FATAL_ERROR "make left ${source}.out behind in round ${round}:\n${log}")
    endif()
  endforeach()
endforeach()

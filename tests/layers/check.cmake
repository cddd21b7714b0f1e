# Builds the small project beside this file, whose layers are made by
# cmake/layers.cmake, once as it is and once for each header that `low` must
# not reach: the first build must succeed, the others must fail, and fail
# because the header is not found.
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DGENERATOR=... -DCXX=... -P check.cmake

# Each case: the header low.cc includes besides its own ("-" for none), and
# whether the build must succeed.
set(cases
  "-|pass"
  "high/high.h|fail"  # the layer above it
  "side/side.h|fail"  # a layer beside it that it does not link
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 header)
  list(GET case 1 expected)
  if(header STREQUAL "-")
    set(header "")
  endif()
  file(REMOVE_RECURSE ${WORK})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DEXTRA_INCLUDE=${header}
    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "The layer check project did not configure:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}
                  RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "pass" AND NOT built EQUAL 0)
    message(FATAL_ERROR "The layers failed to build as they are:\n${output}")
  elseif(expected STREQUAL "fail")
    if(built EQUAL 0)
      message(FATAL_ERROR "low includes ${header}, and still the layers built")
    endif()
    # As GCC and clang say it.
    string(FIND "${output}" "${header}: No such file" gcc_found)
    string(FIND "${output}" "'${header}' file not found" clang_found)
    if(gcc_found EQUAL -1 AND clang_found EQUAL -1)
      message(FATAL_ERROR "low includes ${header}; the build failed, but not because "
                          "the header was not found:\n${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

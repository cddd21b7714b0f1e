# Chooses the line editor that the monitor uses at a terminal and provides it
# as the interface library `veldrin_line_editor`. Only the `veldrin`
# executable links it; the layers under src/, the tests, the fuzz targets and
# the benchmarks do not.
#
# VELDRIN_LINE_EDITOR: auto (libedit, else GNU readline, else none), libedit,
# readline or none. Sets VELDRIN_LINE_EDITOR_USED to the editor chosen.

set(VELDRIN_LINE_EDITOR auto CACHE STRING
    "Line editor of the monitor at a terminal: auto (libedit, else readline, else none), libedit, readline or none. A binary linked with GNU readline is covered by the GNU GPL.")
set_property(CACHE VELDRIN_LINE_EDITOR PROPERTY STRINGS auto libedit readline none)
if(NOT VELDRIN_LINE_EDITOR MATCHES "^(auto|libedit|readline|none)$")
  message(FATAL_ERROR
    "VELDRIN_LINE_EDITOR is '${VELDRIN_LINE_EDITOR}'; use auto, libedit, readline or none")
endif()

# Both libraries are used through their readline-compatible interface.
set(libedit_header editline/readline.h)
set(libedit_library edit)
set(libedit_package libedit-dev)
set(readline_header readline/readline.h)
set(readline_library readline)
set(readline_package libreadline-dev)

function(veldrin_find_line_editor editor found)
  find_path(VELDRIN_${editor}_INCLUDE_DIR ${${editor}_header})
  find_library(VELDRIN_${editor}_LIBRARY ${${editor}_library})
  mark_as_advanced(VELDRIN_${editor}_INCLUDE_DIR VELDRIN_${editor}_LIBRARY)
  if(VELDRIN_${editor}_INCLUDE_DIR AND VELDRIN_${editor}_LIBRARY)
    set(${found} TRUE PARENT_SCOPE)
  else()
    set(${found} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(VELDRIN_LINE_EDITOR_USED none)
if(VELDRIN_LINE_EDITOR STREQUAL "auto")
  foreach(editor libedit readline)
    veldrin_find_line_editor(${editor} found)
    if(found)
      set(VELDRIN_LINE_EDITOR_USED ${editor})
      break()
    endif()
  endforeach()
elseif(NOT VELDRIN_LINE_EDITOR STREQUAL "none")
  veldrin_find_line_editor(${VELDRIN_LINE_EDITOR} found)
  if(NOT found)
    message(FATAL_ERROR
      "VELDRIN_LINE_EDITOR=${VELDRIN_LINE_EDITOR}, but its header ${${VELDRIN_LINE_EDITOR}_header} "
      "or library ${${VELDRIN_LINE_EDITOR}_library} was not found (Debian package "
      "${${VELDRIN_LINE_EDITOR}_package}). Install it, or choose auto or none.")
  endif()
  set(VELDRIN_LINE_EDITOR_USED ${VELDRIN_LINE_EDITOR})
endif()

add_library(veldrin_line_editor INTERFACE)
if(VELDRIN_LINE_EDITOR_USED STREQUAL "none")
  message(STATUS "Line editor: none, plain line reading at a terminal "
                 "(libedit-dev or libreadline-dev gives line editing)")
else()
  set(editor ${VELDRIN_LINE_EDITOR_USED})
  message(STATUS "Line editor: ${editor} (${VELDRIN_${editor}_LIBRARY})")
  if(editor STREQUAL "readline")
    message(STATUS "Line editor: a monitor linked with GNU readline is covered by the GNU GPL")
  endif()
  string(TOUPPER ${editor} upper)
  target_compile_definitions(veldrin_line_editor INTERFACE VELDRIN_LINE_EDITOR_${upper})
  target_include_directories(veldrin_line_editor INTERFACE ${VELDRIN_${editor}_INCLUDE_DIR})
  target_link_libraries(veldrin_line_editor INTERFACE ${VELDRIN_${editor}_LIBRARY})
endif()

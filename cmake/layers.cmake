# The folders under src/ are layers, and the build holds them to it: each
# folder is a library that sees the headers of its own folder and of the
# layers it links, and no others. A higher folder's header included from a
# lower one ("assembler/x.h" in src/preprocessor) is then no file at all, and
# the build fails.
#
#   veldrin_layer(<target> [OBJECT] [SOURCES <file>...] [DEPENDS <target>...])
#
# Makes <target>, a static library (object files with OBJECT) of the SOURCES
# in the current source folder, and links it PUBLIC to the DEPENDS: the layers
# below that its files include, and anything else it needs. Its headers are
# included by the folder's name ("foundation/text.h"). As `src` itself would
# let any folder reach every other, the one include directory that a layer
# publishes is a directory of its own in the build tree, holding a single
# symbolic link named after the folder, to the folder. What a layer may
# include is then exactly its folder and those passed on by the layers it
# links. Two libraries made in the same folder share its directory.
function(veldrin_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 layer "OBJECT" "" "SOURCES;DEPENDS")
  if(layer_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "veldrin_layer(${target}): unknown arguments ${layer_UNPARSED_ARGUMENTS}")
  endif()
  if(layer_OBJECT)
    add_library(${target} OBJECT ${layer_SOURCES})
  else()
    add_library(${target} STATIC ${layer_SOURCES})
  endif()

  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(include_dir ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_dir}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${include_dir})
  target_link_libraries(${target} PUBLIC ${layer_DEPENDS})
endfunction()

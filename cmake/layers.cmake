# The layers of the URL handler, one static library per folder of src/, named wq_<folder>.
#
# A folder's headers are included as "<folder>/name.h". Each library publishes an include root of
# its own that holds a link to its folder and nothing else, so a source file sees exactly the
# folders of its own library and of the libraries it links, directly or through others. An include
# against the arrows (a store reaching up to a command, one command into another) therefore fails
# to compile with "file not found"; the test Layers.UpwardIncludeFailsTheBuild keeps it so.

# Sets <out_var> to the include root of src/<folder>, creating it when needed.
function(wq_include_root folder out_var)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# wq_layer(<folder> [DEPENDS <folder>...] [SOURCES <file>...]): the library wq_<folder> of the
# sources in src/<folder>, allowed to include its own headers and those of the folders it depends on.
function(wq_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;SOURCES")
  wq_include_root(${folder} root)
  add_library(wq_${folder} STATIC ${arg_SOURCES})
  target_include_directories(wq_${folder} PUBLIC ${root})
  wq_program_code(wq_${folder})
  # The library's files are compiled together (a unity build): nlohmann JSON's templates, which most
  # of them use, are parsed and instantiated once per library, which takes about a fifth off a
  # build. Names in a file's unnamed namespace must therefore differ from those of its neighbours.
  set_target_properties(wq_${folder} PROPERTIES UNITY_BUILD ON)
  foreach(dependency IN LISTS arg_DEPENDS)
    target_link_libraries(wq_${folder} PUBLIC wq_${dependency})
  endforeach()
endfunction()

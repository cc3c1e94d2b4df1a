# What the product's version and names (set beside project() in the root CMakeLists.txt) become in
# the build: a header for the code, the version resource and application manifest of each Windows
# program, and the installer's definitions. The Windows release programs are also made lean here:
# their code carries line tables, which are split off into build/<preset>/symbols/ after linking.

set(WQ_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# "product/version.h": the version and the kind of build, for the first line of the log.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(WQ_BUILD_KIND "64-bit Windows")
  else()
    set(WQ_BUILD_KIND "32-bit Windows")
  endif()
else()
  set(WQ_BUILD_KIND "${CMAKE_SYSTEM_NAME} host")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/version.h.in ${WQ_GENERATED_DIR}/product/version.h @ONLY)
add_library(wq_product_version INTERFACE)
target_include_directories(wq_product_version INTERFACE ${WQ_GENERATED_DIR})

# Release programs for Windows: line tables in the code, kept apart from the programs.
set(WQ_SEPARATE_SYMBOLS OFF)
if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(WQ_SEPARATE_SYMBOLS ON)
endif()

# Gives the code of a library that goes into the programs the line tables a crash dump is read with.
function(wq_program_code target)
  if(WQ_SEPARATE_SYMBOLS)
    target_compile_options(${target} PRIVATE -g1)
  endif()
endfunction()

if(NOT WIN32)
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WQ_MANIFEST_ARCHITECTURE amd64)
else()
  set(WQ_MANIFEST_ARCHITECTURE x86)
endif()

# The installer's version information and its entry in the installed programs (installer/*.nsi).
configure_file(${CMAKE_SOURCE_DIR}/installer/product.nsh.in ${CMAKE_BINARY_DIR}/installer/product.nsh @ONLY)

# wq_windows_program(<target> <description>): the version resource and the application manifest of
# a program; in a release build the program is then stripped of its debugging sections and symbols,
# which go to build/<preset>/symbols/<program>.exe.debug, named in the program by a debug link and
# matched to it by the build id (the CodeView record that a crash dump lists for each module).
function(wq_windows_program target description)
  set(WQ_PROGRAM_NAME ${target})
  set(WQ_PROGRAM_DESCRIPTION ${description})
  set(WQ_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(WQ_MANIFEST_FILE ${WQ_GENERATED_DIR}/${target}/${target}.exe.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/resources/program.manifest.in ${WQ_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/program.rc.in ${WQ_GENERATED_DIR}/${target}/${target}_program.rc
                 @ONLY)
  target_sources(${target} PRIVATE ${WQ_GENERATED_DIR}/${target}/${target}_program.rc)
  set_property(SOURCE ${WQ_GENERATED_DIR}/${target}/${target}_program.rc APPEND PROPERTY OBJECT_DEPENDS
               ${WQ_MANIFEST_FILE})
  target_link_options(${target} PRIVATE -Wl,--build-id)
  if(WQ_SEPARATE_SYMBOLS)
    set(symbols ${CMAKE_BINARY_DIR}/symbols/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
      COMMENT "Keeping the symbols of ${target} in symbols/ and stripping the program"
      VERBATIM)
  endif()
endfunction()

# Third-party libraries: the system's packages on the host; for the Windows builds the SQLite
# amalgamation generated from Debian's source package and the header-only libraries of the host.
find_package(Threads REQUIRED)

if(WIN32)
  set(WQ_SQLITE_AMALGAMATION_DIR ${CMAKE_SOURCE_DIR}/build/sqlite-amalgamation
      CACHE PATH "Folder with sqlite3.c and sqlite3.h (scripts/make-sqlite-amalgamation)")
  if(NOT EXISTS ${WQ_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
    message(FATAL_ERROR "No SQLite amalgamation in ${WQ_SQLITE_AMALGAMATION_DIR}: run scripts/setup")
  endif()
  add_library(wq_sqlite3 STATIC ${WQ_SQLITE_AMALGAMATION_DIR}/sqlite3.c)
  target_include_directories(wq_sqlite3 SYSTEM PUBLIC ${WQ_SQLITE_AMALGAMATION_DIR})
  target_compile_definitions(wq_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_THREADSAFE=1)
  target_compile_options(wq_sqlite3 PRIVATE -w -O2)
  add_library(wq::sqlite3 ALIAS wq_sqlite3)

  # Header-only libraries: point the cross compiler at a folder holding only their headers, never at
  # /usr/include, which would pull in the host's C headers.
  set(WQ_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/third_party_include)
  file(MAKE_DIRECTORY ${WQ_HEADER_ONLY_DIR})
  if(NOT EXISTS ${WQ_HEADER_ONLY_DIR}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${WQ_HEADER_ONLY_DIR}/nlohmann SYMBOLIC)
  endif()
  add_library(wq_json INTERFACE)
  target_include_directories(wq_json SYSTEM INTERFACE ${WQ_HEADER_ONLY_DIR})
  add_library(wq::json ALIAS wq_json)
else()
  find_package(SQLite3 REQUIRED)
  add_library(wq::sqlite3 ALIAS SQLite::SQLite3)
  find_package(nlohmann_json 3.11.2 REQUIRED)
  add_library(wq::json ALIAS nlohmann_json::nlohmann_json)
endif()

# GoogleTest: the system library on the host, Debian's source copy for the cross builds.
function(wq_find_googletest)
  if(WIN32)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Like the test code: lightly optimised, which takes about 40 % off the build of gtest-all.
    foreach(library gtest gtest_main gmock gmock_main)
      target_compile_options(${library} PRIVATE -O1)
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
endfunction()

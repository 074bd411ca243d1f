# zelvo_library(NAME [DEPS ...] [PRIVATE_DEPS ...] [FOLDERS ...]): one static
# library per source folder, built from the folder's .cpp files and those of its
# detail/ folder and of any FOLDERS named (other nested folders are libraries of
# their own). Public headers sit in the
# folder itself; headers under detail/ are the library's internals.
#
# DEPS are the libraries the public headers expose (linked PUBLIC); everything
# else, outside libraries above all, goes in PRIVATE_DEPS. Every call records
# the folder and its direct dependencies, from which the layer check knows
# which includes each folder may make.
function(zelvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;FOLDERS;EXCLUDE" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY ZELVO_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY ZELVO_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY ZELVO_DEPS_${name} ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
endfunction()

# zelvo_group(NAME LIBRARIES ...): one name for a folder of libraries, for the
# programs and test suites that use all of them.
function(zelvo_group name)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARGN})
  set_property(GLOBAL PROPERTY ZELVO_DEPS_${name} ${ARGN})
endfunction()

# zelvo_write_layer_map(FILE): writes, for each library folder, the library
# folders its sources may include (itself and everything it links, directly or
# not), for the layer check.
function(zelvo_write_layer_map file)
  get_property(libraries GLOBAL PROPERTY ZELVO_LIBRARIES)
  set(lines "")
  foreach(library IN LISTS libraries)
    set(reachable "")
    set(pending ${library})
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST reachable)
        continue()
      endif()
      if(current IN_LIST libraries)
        list(APPEND reachable ${current})
      endif()
      get_property(deps GLOBAL PROPERTY ZELVO_DEPS_${current})
      list(APPEND pending ${deps})
    endwhile()
    set(folders "")
    list(REMOVE_DUPLICATES reachable)
    foreach(target IN LISTS reachable)
      get_property(folder GLOBAL PROPERTY ZELVO_FOLDER_${target})
      list(APPEND folders ${folder})
    endforeach()
    get_property(folder GLOBAL PROPERTY ZELVO_FOLDER_${library})
    list(JOIN folders "," joined)
    string(APPEND lines "${folder}=${joined}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# zelvo_test_suite(NAME folder DEPS ...): one GoogleTest program per test folder,
# whose main installs the test setting overrides (tests/seams).
function(zelvo_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zelvo_test_support zelvo_test_main GTest::gmock)
  # The time limit only catches a hung test: a busy machine makes tests slow.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                       TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 900)
  zelvo_keep_heavy_tests_apart(${name})
endfunction()

# The heavy tests (the hostile-input and soak runs of the programs, the
# desktop window under X) each keep several cores busy for a long while: they
# take one lock, so no two of them run at once, and count for two processors
# in a parallel ctest run. Their names start with Hostile, end with Soak, or
# are DesktopWindow's. Applied when ctest reads the discovered test list.
function(zelvo_keep_heavy_tests_apart name)
  set(ZELVO_TEST_LIST ${name}_TESTS)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_heavy_tests.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/HeavyTests.cmake.in ${script} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

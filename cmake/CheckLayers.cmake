# The layer check: every source file under src/ belongs to a library folder,
# includes only headers of its own library and of the libraries it links, and
# never another library's internals (headers under a detail/ folder); and
# the library table of ARCHITECTURE.md has one row per library folder whose
# "may use" column names exactly the library folders it links; and each
# library folder has its test folder under tests/.
#
#   cmake -DSOURCE_DIR=<checkout> -DLAYER_MAP=<file> -P CheckLayers.cmake
#
# LAYER_MAP holds one line per library folder: folder=reachable,folders,...
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LAYER_MAP} map_lines)
set(library_folders "")
foreach(line IN LISTS map_lines)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${line}")
  set(folder ${CMAKE_MATCH_1})
  string(REPLACE "," ";" reachable "${CMAKE_MATCH_2}")
  list(APPEND library_folders ${folder})
  set(allowed_${folder} ${reachable})
endforeach()

# The library folder a path below src/ belongs to: the longest folder prefix.
function(owning_library path result)
  set(best "")
  foreach(folder IN LISTS library_folders)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(path MATCHES "^${folder}/" AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
foreach(source IN LISTS sources)
  owning_library(${source} own)
  if(own STREQUAL "")
    list(APPEND faults "src/${source}: not inside any library folder")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(header ${CMAKE_MATCH_1})
    if(NOT EXISTS ${SOURCE_DIR}/src/${header})
      continue()
    endif()
    owning_library(${header} target)
    if(NOT target IN_LIST allowed_${own})
      list(APPEND faults "src/${source}: includes ${header} of ${target}, which ${own} does not link")
    elseif(header MATCHES "/detail/" AND NOT target STREQUAL own)
      list(APPEND faults "src/${source}: includes ${header}, an internal header of ${target}")
    endif()
  endforeach()
endforeach()

# The table of ARCHITECTURE.md against the same map. A column names folders
# in backticks, or says "every folder above" for one that links every row
# above it.
file(STRINGS ${SOURCE_DIR}/ARCHITECTURE.md rows REGEX "^\\| `src/[^`]+` \\|")
set(rows_above "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| `src/([^`]+)` \\|.*\\| ([^|]*) \\|$" _ "${row}")
  set(folder "${CMAKE_MATCH_1}")
  set(column "${CMAKE_MATCH_2}")
  if(NOT folder IN_LIST library_folders)
    continue()
  endif()
  if(column STREQUAL "every folder above")
    set(named ${rows_above})
  else()
    string(REGEX MATCHALL "`[^`]+`" named "${column}")
    string(REPLACE "`" "" named "${named}")
  endif()
  set(linked ${allowed_${folder}})
  list(REMOVE_ITEM linked ${folder})
  list(SORT named)
  list(SORT linked)
  if(NOT named STREQUAL linked)
    list(JOIN linked ", " linked_text)
    list(APPEND faults "ARCHITECTURE.md: the row of src/${folder} may use [${column}], it links [${linked_text}]")
  endif()
  list(APPEND rows_above ${folder})
endforeach()
foreach(folder IN LISTS library_folders)
  if(NOT folder IN_LIST rows_above)
    list(APPEND faults "ARCHITECTURE.md: no row for the library folder src/${folder}")
  endif()
endforeach()

# Tests mirror src/: each library folder has a test folder of the same name
# under tests/ with a test of its own.
foreach(folder IN LISTS library_folders)
  file(GLOB tests_of_folder ${SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT tests_of_folder)
    list(APPEND faults "tests/${folder}: no test folder for the library folder src/${folder}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Faults of the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "layers: ${count} files checked")

# The "one home" check: a mechanism that has one home in the code base is
# spelled only in the files the table below allows. It fails when a file
# outside its row uses the mechanism (a second environment reader, a JSON
# parse that bypasses the reader, SQLite called outside common/db, a second
# text that inserts an indicator row, a raw sleep,
# a second HTTP server, a raw console stream or a console line written to a
# stream instead of the line writer), and when a file of a row no
# longer uses it, so the table stays exact. Lines that are comments are not
# counted.
#
#   cmake -DSOURCE_DIR=<checkout> -P CheckOneHome.cmake
#
# A new place is either moved onto the home or, when it is the right place
# after all, added to its row here, with ARCHITECTURE.md saying why.
cmake_minimum_required(VERSION 3.25)

set(mechanisms "")
# home(<what> REGEX <regex> IN <top folders searched> PLACES <files allowed>...)
function(home what)
  cmake_parse_arguments(ARG "" "REGEX" "IN;PLACES" ${ARGN})
  list(LENGTH mechanisms index)
  set(what_${index} "${what}" PARENT_SCOPE)
  set(regex_${index} "${ARG_REGEX}" PARENT_SCOPE)
  set(folders_${index} ${ARG_IN} PARENT_SCOPE)
  set(places_${index} ${ARG_PLACES} PARENT_SCOPE)
  list(APPEND mechanisms ${index})
  set(mechanisms ${mechanisms} PARENT_SCOPE)
endfunction()

home("getenv" REGEX "getenv" IN src PLACES
  src/common/core/environment.cpp)

home("json::parse" REGEX "[Jj]son::parse[ \t]*\\(" IN src PLACES
  src/common/json/json_reader.cpp)

home("error_handler_t::replace" REGEX "error_handler_t::replace" IN src PLACES
  src/common/json/json_dump.cpp)

home("sqlite3_" REGEX "sqlite3_" IN src PLACES
  src/common/db/database.cpp
  src/common/db/database.hpp
  src/common/db/group_writer.cpp
  src/common/db/pinned_vfs.cpp)

home("INTO iocs" REGEX "INTO[ \t]+iocs" IN src PLACES
  src/extract/ioc_store.hpp)

home("std::this_thread::sleep_for" REGEX "this_thread::sleep_" IN src PLACES
  src/common/core/pause.cpp)

home("httplib::" REGEX "httplib::" IN src tests PLACES
  tests/ingest/taxii/taxii_ingest_test.cpp
  tests/publish/taxii_server/taxii_server_test.cpp
  tests/support/http_server.cpp)

home("std::cout/std::cerr" REGEX "std::c(out|err|log)([^A-Za-z0-9_]|$)" IN src PLACES
  src/cli/entry.cpp
  src/cli/standard_output.cpp
  src/common/core/line_writer.cpp)

home("std::ostream" REGEX "std::ostream([^A-Za-z0-9_]|$)" IN src PLACES
  src/common/core/line_writer.hpp
  src/common/core/skip_reporter.cpp
  src/common/core/skip_reporter.hpp)

# One read of each file: only the lines that match any row.
set(any_regex "")
foreach(index IN LISTS mechanisms)
  list(APPEND any_regex "${regex_${index}}")
endforeach()
list(JOIN any_regex "|" any_regex)

set(faults "")
set(found_places "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.hpp ${SOURCE_DIR}/tests/*.h)
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "${any_regex}")
  if(NOT lines)
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" top "${source}")
  foreach(index IN LISTS mechanisms)
    if(NOT top IN_LIST folders_${index})
      continue()
    endif()
    set(used FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*(//|\\*)")
        continue()
      endif()
      if(line MATCHES "${regex_${index}}")
        set(used TRUE)
        break()
      endif()
    endforeach()
    if(NOT used)
      continue()
    endif()
    list(APPEND found_places "${index}:${source}")
    if(NOT source IN_LIST places_${index})
      list(JOIN places_${index} ", " homes)
      list(APPEND faults "${source}: uses ${what_${index}} outside its home (${homes})")
    endif()
  endforeach()
endforeach()

foreach(index IN LISTS mechanisms)
  foreach(place IN LISTS places_${index})
    if(NOT "${index}:${place}" IN_LIST found_places)
      list(APPEND faults "${place}: listed as a home of ${what_${index}}, but no longer uses it")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Mechanisms outside their one home:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "one home: ${count} files checked")

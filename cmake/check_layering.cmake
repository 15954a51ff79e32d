# Checks pilotd's library graph by its includes, deny by default. Each folder of pilotd
# is one library, and `edges` lists the libraries each one builds on directly; a folder
# may include from pilotd its own headers and those of every library it reaches along
# the edges, and nothing else. An include outside that, of the program's own files
# included, or a folder with no row fails. A floor's tests may also include what
# `test_edges` adds (the real collaborators a test runs with). The program's own files
# (main, the serve start-up, the assembly) stand above every floor and are not checked.
# docs/ARCHITECTURE.md draws the same graph. Run with -DPILOTD=<the pilotd source folder>.
cmake_minimum_required(VERSION 3.25)
set(edges
  "page_policy|"
  "core|page_policy"
  "protocol|core"
  "confinement|protocol"
  "capture|confinement"
  "accessibility|capture confinement"
  "preview|confinement"
  "consent|confinement"
  "service|protocol"
  "self_tests|service accessibility")
set(test_edges
  "preview|capture")

foreach(row IN LISTS edges)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 floor)
  list(LENGTH parts n)
  set(below_${floor} "")
  if(n GREATER 1)
    list(GET parts 1 direct)
    string(REPLACE " " ";" below_${floor} "${direct}")
  endif()
  list(APPEND floors ${floor})
endforeach()

# What each floor reaches: its edges, followed to the bottom.
foreach(floor IN LISTS floors)
  set(reach_${floor} ${below_${floor}})
  set(todo ${below_${floor}})
  while(todo)
    list(POP_FRONT todo next)
    foreach(further IN LISTS below_${next})
      if(NOT further IN_LIST reach_${floor})
        list(APPEND reach_${floor} ${further})
        list(APPEND todo ${further})
      endif()
    endforeach()
  endwhile()
endforeach()
foreach(row IN LISTS test_edges)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 floor)
  list(GET parts 1 extra)
  string(REPLACE " " ";" tests_reach_${floor} "${extra}")
endforeach()

set(faults "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${PILOTD}" "${PILOTD}/*")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${PILOTD}/${folder}")
    continue()
  endif()
  if(NOT folder IN_LIST floors)
    string(APPEND faults "pilotd/${folder}/: a library with no row in the graph\n")
    continue()
  endif()
  file(GLOB sources "${PILOTD}/${folder}/*.h" "${PILOTD}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    set(allowed ${folder} ${reach_${folder}})
    if(source MATCHES "_test\\.cpp$|_test_[a-z_]*\\.h$")
      list(APPEND allowed ${tests_reach_${folder}})
    endif()
    file(STRINGS "${source}" includes REGEX "^#include \"pilotd/")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"pilotd/([a-z_]+)/")
        set(other ${CMAKE_MATCH_1})
      else()
        set(other "(the program)")
      endif()
      if(NOT other IN_LIST allowed)
        string(APPEND faults "${source}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes outside the library graph:\n${faults}")
endif()

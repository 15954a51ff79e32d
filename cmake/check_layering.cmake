# Checks pilotd's floors by its includes: the page policy includes nothing else of
# pilotd, core only the page policy, a subsystem never the request service, the
# request service no subsystem, and nothing below them the self-test members. Run with -DPILOTD=<the pilotd source folder>.
set(rules
  "page_policy|core service accessibility capture confinement preview consent self_tests"
  "core|service accessibility capture confinement preview consent self_tests"
  "accessibility|service self_tests"
  "capture|service accessibility self_tests"
  "confinement|service accessibility capture self_tests"
  "preview|service self_tests"
  "consent|service self_tests"
  "service|accessibility capture confinement preview consent self_tests")
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 floor)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB sources "${PILOTD}/${floor}/*.h" "${PILOTD}/${floor}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"pilotd/")
    foreach(line IN LISTS includes)
      foreach(other IN LISTS forbidden)
        if(line MATCHES "^#include \"pilotd/${other}/")
          string(APPEND faults "${source}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the floors:\n${faults}")
endif()

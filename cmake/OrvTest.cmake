# orv_add_test(<name> LABEL unit|e2e SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per call, registered with CTest under its label. CI runs every
# test in the default build and the `unit` label again under ASan+UBSan. A test that
# hangs fails after five minutes instead of holding CI until its own limit.
function(orv_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
    ENVIRONMENT "ORV_BUILD_DIR=${CMAKE_BINARY_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

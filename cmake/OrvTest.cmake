# orv_add_test(<name> LABEL unit|e2e SOURCES <files...> LIBS <targets...>)
# One GoogleTest program, registered with CTest under its label. Unit tests are one
# program per library or subsystem, so linking is paid a few times rather than once per
# file; each end-to-end suite is a program of its own, so CTest runs the suites side by
# side. A test that hangs fails after five minutes instead of holding CI until its own
# limit.
function(orv_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  orv_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM orv_test_pch)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
    ENVIRONMENT "ORV_BUILD_DIR=${CMAKE_BINARY_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  orv_label_needs(${T_LABEL} ${name})
endfunction()

# orv_test_code(<target>): test code is compiled for a short build, not for speed: without
# optimisation and with line tables only, in every tree; the programs and libraries under
# test keep the tree's own flags. -pthread, which some libraries' flags bring, is given
# to all, so they all can use one precompiled header.
function(orv_test_code target)
  target_compile_options(${target} PRIVATE -O0 -g1 -pthread)
endfunction()

# orv_label_needs(<label> <targets...>): what the tests of a CTest label run, so that a
# build tree can make only what the labels it runs need (targets tests_unit, tests_e2e,
# tests_interop, made by orv_add_label_targets once every directory is read).
function(orv_label_needs label)
  set_property(GLOBAL APPEND PROPERTY ORV_LABEL_TARGETS_${label} ${ARGN})
endfunction()

function(orv_add_label_targets)
  foreach(label unit e2e interop)
    get_property(targets GLOBAL PROPERTY ORV_LABEL_TARGETS_${label})
    add_custom_target(tests_${label})
    if(targets)
      add_dependencies(tests_${label} ${targets})
    endif()
  endforeach()
endfunction()

# One precompiled header of the heavy headers every test includes (GoogleTest, GoogleMock,
# nlohmann/json and the standard library around them), made once per tree and reused by
# every test program: those headers were about a third of each test file's compile time.
function(orv_add_test_pch)
  add_library(orv_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(orv_test_pch PRIVATE GTest::gmock nlohmann_json::nlohmann_json)
  orv_test_code(orv_test_pch)
  target_precompile_headers(orv_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <chrono> <functional> <map> <memory> <mutex> <optional> <set> <string>
    <string_view> <thread> <vector>)
endfunction()

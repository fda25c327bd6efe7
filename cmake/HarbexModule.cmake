# One static library per engine module; its sources are every .cpp in the folder.
# A module without sources yet is an interface library so dependents still link.
function(harbex_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC harbex_engine_headers ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE harbex_engine_headers ${ARG_DEPS})
  endif()
endfunction()

# Adds every listed sub-folder that has a CMakeLists.txt of its own.
function(harbex_add_existing_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Test code is built unoptimised for a quick build: the code under test keeps the
# build type's optimisation, and line tables are enough to place a failure (Debug
# builds keep full debug information). Position-independent as Qt asks of its
# users, so one set of precompiled headers serves every test suite.
set(HARBEX_TEST_COMPILE_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-O0;-g1> -fPIC)

# One GoogleTest executable per test folder: every .cpp in it, with GoogleTest's
# headers precompiled once (by the shared test-support library) for them all.
# Each runs in folders of its own and with the thread sanitizer's Qt
# suppressions (harbex_test_process in tests/support).
function(harbex_test_suite name)
  cmake_parse_arguments(ARG "EACH_TEST_ALONE" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE harbex_test_process harbex_test_support ${ARG_DEPS}
                                        GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${HARBEX_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM harbex_test_support)
  if(HARBEX_TEST_SHARDS GREATER 0 AND NOT ARG_EACH_TEST_ALONE)
    harbex_test_shards(${name} ${HARBEX_TEST_SHARDS})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# By default ctest runs each test of a program in a process of its own. Under a
# sanitizer a process costs far more to start than most tests take, so there
# the program runs as `count` shards instead, each a process running its share
# of the tests (GoogleTest's own sharding): ctest names them PROGRAM/INDEX.
# Programs marked EACH_TEST_ALONE keep a process for each test everywhere:
# their tests build windows, timers and notifications that one test's end may
# leave behind for the next.
set(HARBEX_TEST_SHARDS 0 CACHE STRING "Run each test program as this many processes (0: one per test)")

function(harbex_test_shards name count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index} COMMAND ${name})
    set_tests_properties(${name}/${index} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${index}" TIMEOUT 1800)
  endforeach()
endfunction()

# One Google Benchmark executable per file, with the shared benchmark pieces;
# HARBEX_BENCH_SOURCE_DIR names its folder (where its image maker lives).
function(harbex_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} harbex_bench_support benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE HARBEX_BENCH_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

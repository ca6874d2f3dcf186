# Test and benchmark helpers.
#
# plexo_add_test(NAME LIBS lib... [CONCURRENT] [THREADED_READ_ERROR_TESTS Suite.Test...])
#   Builds every *.cpp of the calling directory into one GoogleTest program
#   named NAME and registers its tests with CTest. CONCURRENT marks suites that
#   exercise threads: only these are built in the ThreadSanitizer build.
#   THREADED_READ_ERROR_TESTS names the tests that read damaged BGZF data on
#   decompression threads, themselves or through a plexo run: these alone run
#   with the leak suppressions of HtslibReadErrorLeak.supp, which says what
#   htslib leaks on such a read and what the suppression hides.
#
# plexo_add_benchmark(NAME SOURCES src... LIBS lib...)
#   Builds a Google Benchmark program (not a test).

# Compile options of the test and benchmark programs' own sources alone; the libraries, the tool
# and the fixtures keep those of the build type. The test script turns optimisation (and, under
# the sanitizers, the costliest checks) off here: the test code then builds in a third of the
# time, while the code it tests is built and checked as before.
set(PLEXO_TEST_COMPILE_OPTIONS "" CACHE STRING
    "Extra compile options of the test and benchmark programs (e.g. -O0)")

set(PLEXO_READ_ERROR_LEAK_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/HtslibReadErrorLeak.supp")

if(PLEXO_BUILD_TESTS OR PLEXO_TSAN)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(plexo_add_test name)
  cmake_parse_arguments(ARG "CONCURRENT" "" "LIBS;THREADED_READ_ERROR_TESTS" ${ARGN})
  if(NOT (PLEXO_BUILD_TESTS OR PLEXO_TSAN))
    return()
  endif()
  if(PLEXO_TSAN AND NOT ARG_CONCURRENT)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${PLEXO_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PLEXO_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
    PLEXO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set(otherTests "")
  if(ARG_THREADED_READ_ERROR_TESTS)
    list(JOIN ARG_THREADED_READ_ERROR_TESTS ":" readErrorTests)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${readErrorTests}"
      PROPERTIES TIMEOUT 300 LABELS "${name}"
                 ENVIRONMENT "LSAN_OPTIONS=suppressions=${PLEXO_READ_ERROR_LEAK_SUPPRESSIONS}")
    set(otherTests TEST_FILTER "-${readErrorTests}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    ${otherTests}
    PROPERTIES TIMEOUT 300 LABELS "${name}")
endfunction()

function(plexo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT PLEXO_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PLEXO_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every subdirectory of the calling directory that has a CMakeLists.txt.
function(plexo_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

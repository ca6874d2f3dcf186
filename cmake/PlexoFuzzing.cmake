# Fuzz targets (PLEXO_FUZZ=ON, clang only).
#
# plexo_add_fuzzer(NAME SOURCES src... LIBS lib...)
#   Builds a libFuzzer program named NAME into <build>/fuzzers. Its crash regressions are the
#   files of regressions/NAME beside its sources, which scripts/fuzz.sh replays before fuzzing.
#   The target plexo_fuzzers builds every fuzz program and the seed writers.

if(PLEXO_FUZZ)
  add_custom_target(plexo_fuzzers)
endif()

function(plexo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT PLEXO_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzzers")
  add_dependencies(plexo_fuzzers ${name})
endfunction()

# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
                    -Wnon-virtual-dtor)
# GCC 12 reports false -Wrestrict and -Wmaybe-uninitialized warnings inside std::string and
# std::variant once inlined at -O2; they say nothing about this code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)
endif()
if(PLEXO_WERROR)
  add_compile_options(-Werror)
endif()

if(PLEXO_SANITIZE AND PLEXO_TSAN)
  message(FATAL_ERROR "PLEXO_SANITIZE and PLEXO_TSAN cannot be combined")
endif()

if(PLEXO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PLEXO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every object gets the fuzzer's coverage instrumentation and the address and undefined-behaviour
# sanitizers; only the fuzz targets link the fuzzer's main (plexo_add_fuzzer).
if(PLEXO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PLEXO_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(PLEXO_SANITIZE OR PLEXO_TSAN)
    message(FATAL_ERROR "PLEXO_FUZZ brings its own sanitizers; leave PLEXO_SANITIZE and PLEXO_TSAN off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The allocator override cannot share a process with a sanitizer's own malloc.
if(PLEXO_SANITIZE OR PLEXO_TSAN OR PLEXO_FUZZ)
  set(PLEXO_USE_MIMALLOC OFF)
else()
  set(PLEXO_USE_MIMALLOC ON)
endif()

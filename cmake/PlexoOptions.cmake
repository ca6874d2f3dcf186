# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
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

# The allocator override cannot share a process with a sanitizer's own malloc.
if(PLEXO_SANITIZE OR PLEXO_TSAN)
  set(PLEXO_USE_MIMALLOC OFF)
else()
  set(PLEXO_USE_MIMALLOC ON)
endif()

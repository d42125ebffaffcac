# Warnings for the project's own targets; third-party headers come in as SYSTEM. They are errors only
# with HALVORA_WARNINGS_AS_ERRORS, which the project's build script sets: a packager's build with another
# compiler or other optimisation flags must not fail on a new warning.
option(HALVORA_WARNINGS_AS_ERRORS "Treat warnings in the project's own targets as errors" OFF)

function(halvora_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion)
  # GCC 12 at -O3 takes the inlined copy inside `"text" + std::string` for an overlapping one (a known
  # false positive of -Wrestrict in that release); the idiom is everywhere, so the check is left to
  # other compilers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(HALVORA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

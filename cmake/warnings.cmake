# The warnings every part of the tree is built with (the program, its tests, benchmarks and
# tools, and the browser build's host tools, tools/web_host), as errors with ZAROX_WERROR.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
# Kept clean everywhere: the program, its tests, benchmarks and tools. Clang's -Wconversion
# also covers sign changes, which GCC's leaves out in C++: both compilers are held to GCC's set.
add_compile_options(-Wconversion $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
if(ZAROX_WERROR)
  add_compile_options(-Werror)
endif()

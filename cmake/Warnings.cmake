# Warnings for the project's own targets; link tamzu_warnings privately.
add_library(tamzu_warnings INTERFACE)
target_compile_options(tamzu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${TAMZU_WARNINGS_AS_ERRORS}>:-Werror>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports an overlap inside the standard library's own string assignment (its bug
  # 105329); keep it visible, but not fatal.
  target_compile_options(tamzu_warnings INTERFACE -Wno-error=restrict)
endif()

# Bit-exact filter output: a fused multiply-add rounds once where the arithmetic rounds twice.
add_library(tamzu_exact_fp INTERFACE)
target_compile_options(tamzu_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)

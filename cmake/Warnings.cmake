# Warnings for the project's own targets; link tamzu_warnings privately.
add_library(tamzu_warnings INTERFACE)
target_compile_options(tamzu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${TAMZU_WARNINGS_AS_ERRORS}>:-Werror>)

# Bit-exact filter output: a fused multiply-add rounds once where the arithmetic rounds twice.
add_library(tamzu_exact_fp INTERFACE)
target_compile_options(tamzu_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)

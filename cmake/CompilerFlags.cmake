# Flags every target gets. Floating point stays bit-exact: no contraction into fused multiply-adds
# and no fast-math, in every build type.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Werror
  -ffp-contract=off -fno-fast-math
)

# Units that do filter arithmetic also switch FMA off explicitly: with FMA instructions enabled,
# GCC fuses complex multiply-adds even under -ffp-contract=off.
function(foldfir_no_fma target)
  target_compile_options(${target} PRIVATE -mno-fma -mno-fma4)
endfunction()

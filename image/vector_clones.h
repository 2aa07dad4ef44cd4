// Marks a function to be built twice, once for processors with 256-bit
// integer vectors and once for any x86-64, the right one chosen at run time.
// Only plain integer loops are marked, so both builds give the same integers.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PLUX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PLUX_VECTOR_CLONES
#endif

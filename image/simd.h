// The codec's vector code in one place: the lane types the chunk passes
// compute in, the bound that keeps a pass exact in narrow lanes, the two
// builds of a vector pass, and the barriers that stop the optimiser from
// undoing an instruction sequence chosen on purpose. docs/CODEC.md has the
// proofs of each pass's growth factor.
//
// Every pass computes the same integers in every lane width and in both
// builds; the equivalence tests hold each to the plain rule.
#pragma once

#include <cstdint>
#include <limits>

// PLUX_VECTOR_CLONES marks a function to be built twice, once for
// processors with 256-bit integer vectors and once for any x86-64, the right
// one chosen at run time. Only plain integer loops are marked. Building with
// PLUX_PORTABLE (the CMake option of that name) keeps the one portable build,
// so the tests can run it on a machine that would pick the AVX2 one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(PLUX_PORTABLE)
#define PLUX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PLUX_VECTOR_CLONES
#endif

// PLUX_SSE2 is 1 where the 128-bit SSE2 intrinsics of the pixel
// predictor's row paths are used, 0 where their plain forms are (and always
// with PLUX_PORTABLE).
#if defined(__SSE2__) && !defined(PLUX_PORTABLE)
#define PLUX_SSE2 1
#include <emmintrin.h>
#else
#define PLUX_SSE2 0
#endif

namespace plux::simd {

// --- Lane types. 256 bits each: the width of one AVX2 register, two SSE2
// registers in the portable build.
using Int16x16 = std::int16_t __attribute__((vector_size(32)));
using Int32x8 = std::int32_t __attribute__((vector_size(32)));
// Half a 256-bit vector of 16-bit lanes.
using Int16x8 = std::int16_t __attribute__((vector_size(16)));

// --- The bound of a lane width. A pass whose every intermediate value is at
// most `growth` times the largest input magnitude (its growth factor: a
// difference of two inputs has 2, |a - 2b + c| has 4, a sum of k such terms
// k times as much) is exact in lanes of type Lane when every input lies within
// +-narrowLimit<Lane>(growth): the largest intermediate is then at most
// growth * limit <= the lane's maximum, and its negative fits as well.
template <class Lane>
constexpr int narrowLimit(int growth) {
    return static_cast<int>(std::numeric_limits<Lane>::max() / growth);
}

// The limit is the largest such magnitude: one more would let the worst
// intermediate leave the lane.
template <class Lane>
constexpr bool isLargestExactLimit(int limit, int growth) {
    return static_cast<long long>(limit) * growth <= std::numeric_limits<Lane>::max() &&
           static_cast<long long>(limit + 1) * growth > std::numeric_limits<Lane>::max();
}
static_assert(isLargestExactLimit<std::int16_t>(narrowLimit<std::int16_t>(24), 24));
static_assert(narrowLimit<std::int16_t>(2) == 16383 && narrowLimit<std::int16_t>(16) == 2047);

// --- Optimiser barriers.

// Returns v unchanged, but the compiler can no longer see where it came
// from. It then keeps a value in a register it would otherwise rebuild (a
// table of factors it would fold into shifts and adds, a pointer whose loads
// it would merge into a gather, an index it would step once per row).
template <class T>
[[gnu::always_inline]] inline T opaque(T v) {
#if defined(__GNUC__) && !defined(PLUX_PORTABLE)
    asm("" : "+r"(v));
#endif
    return v;
}

// a = a2 and b = b2 where x < y, by conditional moves, never a branch. (The
// compiler keeps such a choice a branch however it is written, and which way
// it goes follows the image, so on x86-64 the moves are spelled out.)
inline void selectBothIfLess(int x, int y, int& a, int a2, int& b, int b2) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PLUX_PORTABLE)
    __asm__("cmpl %[y], %[x]\n\tcmovl %[a2], %[a]\n\tcmovl %[b2], %[b]"
            : [a] "+r"(a), [b] "+r"(b)
            : [x] "r"(x), [y] "rm"(y), [a2] "rm"(a2), [b2] "rm"(b2)
            : "cc");
#else
    if (x < y) {
        a = a2;
        b = b2;
    }
#endif
}

}  // namespace plux::simd

#ifndef SPANWRIGHT_ARITHMETIC_H
#define SPANWRIGHT_ARITHMETIC_H

// The arithmetic of every unit that computes with doubles, whatever the
// flags it is built with. It must be the unit's first include: clang's
// pragmas below hold only for what follows them, and a library function
// such as std::isinf is compiled where its header is first included.
// The products are kept out of the sum by unfusedArea() (room.h), so no
// flag is needed for that either.

#include <cfloat>

// Each area is one product rounded to double, and the total adds them in
// double, in order. Evaluated wider, as on the x87 unit (FLT_EVAL_METHOD 2,
// or -1 when it varies), the same answers would give other totals, or hide
// an overflow; 1 widens only float.
#if defined(FLT_EVAL_METHOD) && (FLT_EVAL_METHOD == 2 || FLT_EVAL_METHOD < 0)
#error "spanwright needs double precision, not the x87 unit's: -mfpmath=sse (-msse2 on 32-bit x86)"
#endif

// Fast math would change totals. A macro cannot tell which flag set it, so
// each refusal names every flag that g++ 12 and clang 14 set it with (as
// `-dM -E` shows): the user's is among them. -fassociative-math may reorder
// the sum, finite math assume that no total is infinite, -fno-signed-zeros
// drop the sign of a zero, and /fp:fast (MSVC) flush a small area to zero.
// -freciprocal-math, -fno-math-errno and -fno-trapping-math define macros
// of their own (__RECIPROCAL_MATH__, __NO_MATH_ERRNO__, __NO_TRAPPING_MATH__)
// and change no total: they build.
#if defined(__FAST_MATH__)
#error "spanwright needs IEEE arithmetic: build without -ffast-math, -Ofast or -ffp-model=fast"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error \
    "spanwright needs IEEE arithmetic: build without -ffinite-math-only, -ffast-math, -Ofast, -ffp-model=fast or -fno-honor-infinities with -fno-honor-nans"
#elif defined(__ASSOCIATIVE_MATH__)
#error \
    "spanwright needs IEEE arithmetic: build without -fassociative-math, -funsafe-math-optimizations, -ffast-math or -Ofast"
#elif defined(__NO_SIGNED_ZEROS__)
#error \
    "spanwright needs IEEE arithmetic: build without -fno-signed-zeros, -funsafe-math-optimizations, -ffast-math or -Ofast"
#elif defined(_M_FP_FAST)
#error "spanwright needs IEEE arithmetic: build without /fp:fast"
#endif

// Clang names no macro for the rest of fast math (-funsafe-math-optimizations,
// -ffast-math -fno-finite-math-only, -fno-honor-infinities, -fno-honor-nans),
// so what follows is held to precise arithmetic instead: infinities and NaNs
// honoured, no reassociation, no multiplication fused into a sum.
#ifdef __clang__
#pragma float_control(precise, on)
#pragma clang fp contract(off)
#endif

#endif  // SPANWRIGHT_ARITHMETIC_H

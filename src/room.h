#ifndef SPANWRIGHT_ROOM_H
#define SPANWRIGHT_ROOM_H

#include <cfloat>

// Each area is one product rounded to double, and the total adds them in
// double, in order. Evaluated wider, as on the x87 unit (FLT_EVAL_METHOD 2,
// or -1 when it varies), the same answers would give other totals, or hide
// an overflow; 1 widens only float.
#if defined(FLT_EVAL_METHOD) && (FLT_EVAL_METHOD == 2 || FLT_EVAL_METHOD < 0)
#error "spanwright needs double precision, not the x87 unit's: -mfpmath=sse (-msse2 on 32-bit x86)"
#endif

// Fast math would change totals. Each macro below stands for one flag, which
// its refusal names: -ffast-math and -Ofast set others too, so theirs is
// looked at first; -fassociative-math may reorder the sum, -ffinite-math-only assume
// that no total is infinite, -fno-signed-zeros drop the sign of a zero, and
// /fp:fast (MSVC) flush a small area to zero. -freciprocal-math,
// -fno-math-errno and -fno-trapping-math define macros of their own and
// change no total: they build.
#if defined(__FAST_MATH__)
#error "spanwright needs IEEE arithmetic: build without -ffast-math or -Ofast"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "spanwright needs IEEE arithmetic: build without -ffinite-math-only"
#elif defined(__ASSOCIATIVE_MATH__)
#error \
    "spanwright needs IEEE arithmetic: build without -fassociative-math (also set by -funsafe-math-optimizations)"
#elif defined(__NO_SIGNED_ZEROS__)
#error "spanwright needs IEEE arithmetic: build without -fno-signed-zeros"
#elif defined(_M_FP_FAST)
#error "spanwright needs IEEE arithmetic: build without /fp:fast"
#endif

// Clang names no macro for the rest of fast math (-funsafe-math-optimizations,
// or -ffast-math -fno-finite-math-only), so what follows this header, in
// every file that includes it, is held to precise arithmetic, with no
// reassociation and no multiplication fused into a sum.
#ifdef __clang__
#pragma float_control(precise, on)
#pragma clang fp contract(off)
#endif

// One rectangular room. The dimensions carry no unit and are kept exactly
// as given: zero, negative, infinite and NaN included.
class Room {
 public:
  Room();
  ~Room();

  void setLength(double newLength);
  void setWidth(double newWidth);

  // Computed afresh on each call, so it always reflects the last values set.
  [[nodiscard]] double calcArea() const;

 private:
  double width;
  double length;
};

// The room's area as the total must add it: one product, rounded to double.
// Read back from a volatile double, it is out of the reach of the addition
// that follows, so no compiler can fuse the two, whatever its flags, LTO
// included. GCC could be told per function instead (#pragma GCC optimize
// "fp-contract=off"), but its manual keeps that for debugging, and it binds
// GCC alone.
[[nodiscard]] inline double roundedArea(const Room& room) {
  const volatile double area = room.calcArea();
  return area;
}

#endif  // SPANWRIGHT_ROOM_H

#ifndef SPANWRIGHT_ROOM_H
#define SPANWRIGHT_ROOM_H

#include <cfloat>

// Each area is one product rounded to double, and the total adds them in
// double. Evaluated wider, as on the x87 unit of 32-bit x86, the same answers
// would give other totals, or hide an overflow.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "spanwright needs arithmetic in double precision: on 32-bit x86, -msse2 -mfpmath=sse"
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

#endif  // SPANWRIGHT_ROOM_H

#ifndef SPANWRIGHT_ROOM_H
#define SPANWRIGHT_ROOM_H

#include "arithmetic.h"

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

// The room's area as the total must add it: one product, rounded to double,
// kept out of the reach of the addition that follows. Read back from a
// volatile double, it cannot be fused into that addition by any compiler,
// whatever its flags, LTO included. GCC could be told per function instead
// (#pragma GCC optimize "fp-contract=off"), but its manual keeps that for
// debugging, and it binds GCC alone.
[[nodiscard]] inline double unfusedArea(const Room& room) {
  const volatile double area = room.calcArea();
  return area;
}

#endif  // SPANWRIGHT_ROOM_H

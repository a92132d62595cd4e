#ifndef SPANWRIGHT_ROOM_H
#define SPANWRIGHT_ROOM_H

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

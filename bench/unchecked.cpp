// The dialogue as plainly as it can be written: the six questions, the reads
// and the total, with no check of any kind. bench/startup.py builds it as the
// floor that spanwright's own checks are measured against.

#include <iostream>

#include "room.h"

int main() {
  Room kitchen;
  Room bedroom;
  Room den;
  double number = 0.0;

  std::cout.precision(2);
  std::cout << std::fixed;
  std::cout << "Welcome to My Spanwright Version 2"
            << "\n\n";
  std::cout << "Now let's calculate the area of three rooms....\n\n";

  std::cout << "What is the kitchen's length? ";
  std::cin >> number;
  kitchen.setLength(number);
  std::cout << "What is the kitchen's width? ";
  std::cin >> number;
  kitchen.setWidth(number);

  std::cout << "\n\nWhat is the bedroom's length? ";
  std::cin >> number;
  bedroom.setLength(number);
  std::cout << "What is the bedroom's width? ";
  std::cin >> number;
  bedroom.setWidth(number);

  std::cout << "\n\nWhat is the den's length? ";
  std::cin >> number;
  den.setLength(number);
  std::cout << "What is the den's width? ";
  std::cin >> number;
  den.setWidth(number);

  const double totalArea = kitchen.calcArea() + bedroom.calcArea() + den.calcArea();
  std::cout << "\n\n\nThe total area of the three rooms is " << totalArea << '\n' << std::flush;
  return 0;
}

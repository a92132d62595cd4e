// spanwright: asks for the length and the width of three rooms and writes
// their total floor area.

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "room.h"

namespace {

constexpr const char* programName = "spanwright";

// Reads the next answer into number. When there is none to take, says why on
// standard error, naming what was asked for, and returns false.
bool readAnswer(double& number, const char* subject) {
  // Skipping the white space first tells an input that has ended apart from
  // an answer that is no number.
  std::cin >> std::ws;
  if (std::cin.eof()) {
    std::cerr << programName << ": the input ended before " << subject << '\n';
    return false;
  }
  if (std::cin >> number) {
    return true;
  }
  // A failed extraction leaves the largest double behind only when the
  // number was out of range.
  const double largest = std::numeric_limits<double>::max();
  const char* why = number == largest || number == -largest ? "is too large" : "is not a number";
  std::cerr << programName << ": " << subject << ' ' << why << '\n';
  return false;
}

}  // namespace

// The program never sets a global locale, so its streams keep the classic
// one: numbers are read and written with a decimal point whatever LANG says.
int main() {
  Room kitchen;
  Room bedroom;
  Room den;
  double number = 0.0;

  struct Question {
    const char* text;
    const char* subject;
    Room& room;
    void (Room::*store)(double);
  };
  const std::array<Question, 6> questions = {{
      {"What is the kitchen's length? ", "the kitchen's length", kitchen, &Room::setLength},
      {"What is the kitchen's width? ", "the kitchen's width", kitchen, &Room::setWidth},
      {"\n\nWhat is the bedroom's length? ", "the bedroom's length", bedroom, &Room::setLength},
      {"What is the bedroom's width? ", "the bedroom's width", bedroom, &Room::setWidth},
      {"\n\nWhat is the den's length? ", "the den's length", den, &Room::setLength},
      {"What is the den's width? ", "the den's width", den, &Room::setWidth},
  }};

  std::cout.precision(2);
  std::cout << std::fixed;
  std::cout << "Welcome to My Spanwright Version 2\n\n"
               "Now let's calculate the area of three rooms....\n\n";

  // std::cin stays tied to std::cout, so each question is flushed to the
  // screen before the read that waits for its answer.
  for (const Question& question : questions) {
    std::cout << question.text;
    if (!readAnswer(number, question.subject)) {
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(number);
  }

  const double totalArea = kitchen.calcArea() + bedroom.calcArea() + den.calcArea();
  std::cout << "\n\n\nThe total area of the three rooms is " << totalArea << '\n';
  std::cout.flush();
  // A total that never reached its reader is a failure, not a result.
  if (!std::cout) {
    std::cerr << programName << ": write error";
    if (errno != 0) {
      std::cerr << ": " << std::strerror(errno);
    }
    std::cerr << '\n';
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

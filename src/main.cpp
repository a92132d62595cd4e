// spanwright: asks for the length and the width of three rooms and writes
// their total floor area.

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>

#include "room.h"

namespace {

constexpr const char* programName = "spanwright";

// Says on standard error that something failed, with the system's reason
// when there is one.
void complain(const char* what, const char* subject, int error) {
  std::cerr << programName << ": " << what << subject;
  if (error != 0) {
    std::cerr << ": " << std::strerror(error);
  }
  std::cerr << '\n';
}

// Flushes what has been written so far. A question nobody can see must not
// be left waiting for an answer, so a failure here ends the run.
bool flushed() {
  errno = 0;
  std::cout.flush();
  if (std::cout) {
    return true;
  }
  complain("write error", "", errno);
  return false;
}

// Reads the next answer into number. When there is no answer to take, says
// why on standard error, naming what was asked for, and returns false.
bool readAnswer(double& number, const char* subject) {
  errno = 0;
  // Skipping the white space first tells an input that has ended apart from
  // an answer that is no number.
  std::cin >> std::ws;
  const bool ended = std::cin.eof();
  const bool gotNumber = !ended && static_cast<bool>(std::cin >> number);
  // A failed read(2) marks stdin's FILE, which the stream reads through; the
  // stream itself goes bad when the library runs out of memory holding a long
  // answer. Either way the input, not the answer, is at fault.
  if (std::ferror(stdin) != 0 || std::cin.bad()) {
    complain("cannot read ", subject, errno);
    return false;
  }
  if (ended) {
    std::cerr << programName << ": the input ended before " << subject << '\n';
    return false;
  }
  // The number must be the whole answer: in "9..5" or "12-3" the stream
  // would otherwise leave the rest for the next question.
  const bool wholeAnswer =
      gotNumber &&
      (std::cin.eof() || std::isspace(static_cast<char>(std::cin.peek()), std::cin.getloc()));
  if (wholeAnswer) {
    return true;
  }
  // Out of range, libstdc++ leaves the largest double and libc++ infinity.
  const bool outOfRange =
      !gotNumber && (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::max());
  std::cerr << programName << ": " << subject << (outOfRange ? " is too large" : " is not a number")
            << '\n';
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

  // std::cin stays tied to std::cout as well, so that nothing written is
  // ever held back while the program waits.
  for (const Question& question : questions) {
    std::cout << question.text;
    if (!flushed() || !readAnswer(number, question.subject)) {
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(number);
  }

  const double totalArea = kitchen.calcArea() + bedroom.calcArea() + den.calcArea();
  std::cout << "\n\n\nThe total area of the three rooms is " << totalArea << '\n';
  // A total that never reached its reader is a failure, not a result.
  return flushed() ? EXIT_SUCCESS : EXIT_FAILURE;
}

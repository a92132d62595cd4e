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

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "room.h"

namespace {

constexpr const char* programName = "spanwright";
constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

bool sameTerminal(int first, int second) {
#ifdef _WIN32
  // A Windows process has a single console.
  return _isatty(first) != 0 && _isatty(second) != 0;
#else
  struct stat firstStatus {};
  struct stat secondStatus {};
  return isatty(first) != 0 && isatty(second) != 0 && fstat(first, &firstStatus) == 0 &&
         fstat(second, &secondStatus) == 0 && firstStatus.st_rdev == secondStatus.st_rdev;
#endif
}

// Whether the cursor stands at the start of a line, if the answers are typed
// at the terminal: a terminal hands over what is typed a line at a time,
// once Enter has echoed its newline. Set by each read.
bool typedLineEnded = false;

// Starts a message on standard error. On a terminal where the cursor stands
// after a question, it starts a line of its own.
std::ostream& complaint() {
  const bool cursorAfterQuestion = !(typedLineEnded && sameTerminal(standardInput, standardOutput));
  if (cursorAfterQuestion && sameTerminal(standardOutput, standardError)) {
    std::cerr << '\n';
  }
  return std::cerr << programName << ": ";
}

// Ends a message with the system's reason, when there is one.
void endWithReason(int error) {
  if (error != 0) {
    std::cerr << ": " << std::strerror(error);
  }
  std::cerr << '\n';
}

// True when everything written so far has gone out; otherwise says why.
// errno must be cleared before the writes, not here: a line-buffered stream
// writes inside <<, and a failure there leaves the flush nothing to do.
bool delivered() {
  if (std::cout) {
    return true;
  }
  const int error = errno;
  complaint() << "write error";
  endWithReason(error);
  return false;
}

// Writes text and sends it on its way at once. A question nobody can see
// must not be left waiting for an answer, so a failure ends the run.
bool shown(const char* text) {
  errno = 0;
  std::cout << text << std::flush;
  return delivered();
}

bool isWhiteSpace(int character) {
  return std::isspace(static_cast<char>(character), std::cin.getloc());
}

// Reads the next answer into number. When there is no answer to take, says
// why on standard error, naming what was asked for, and returns false.
// nothingReadBefore: no input was taken before this question was shown.
bool readAnswer(double& number, const char* subject, bool nothingReadBefore) {
  errno = 0;
  // What follows the question on the line of the last answer was typed
  // before it; every later line was typed after it.
  bool typedAfterQuestion = nothingReadBefore;
  bool blanksTypedAfterQuestion = false;
  // Skipping the white space first tells an input that has ended apart from
  // an answer that is no number.
  for (int next = std::cin.peek(); next != EOF && isWhiteSpace(next); next = std::cin.peek()) {
    std::cin.get();
    blanksTypedAfterQuestion = blanksTypedAfterQuestion || typedAfterQuestion;
    typedAfterQuestion = typedAfterQuestion || next == '\n';
  }
  const bool ended = std::cin.eof();
  typedLineEnded = ended ? blanksTypedAfterQuestion : typedAfterQuestion;
  if (!ended) {
    std::cin >> number;
  }
  // A failed read(2) marks stdin's FILE, which the stream reads through; the
  // stream itself goes bad when the library runs out of memory holding a long
  // answer. Either way the input, not the answer, is at fault.
  if (std::ferror(stdin) != 0 || std::cin.bad()) {
    const int error = errno;
    complaint() << "cannot read " << subject;
    endWithReason(error);
    return false;
  }
  if (ended) {
    complaint() << "the input ended before " << subject << '\n';
    return false;
  }
  // libc++ refuses a subnormal number, though it stores it; libstdc++ takes it.
  if (std::cin.fail() && std::fpclassify(number) == FP_SUBNORMAL) {
    std::cin.clear(std::cin.rdstate() & ~std::ios::failbit);
  }
  // libc++ also takes "inf" and "nan", which measure nothing.
  const bool gotNumber = !std::cin.fail() && std::isfinite(number);
  // The number must be the whole answer: in "9..5" or "12-3" the stream
  // would otherwise leave the rest for the next question.
  const bool wholeAnswer = gotNumber && (std::cin.eof() || isWhiteSpace(std::cin.peek()));
  if (wholeAnswer) {
    return true;
  }
  // Out of range, libstdc++ leaves the largest double and libc++ infinity.
  const bool outOfRange =
      std::cin.fail() &&
      (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::max());
  complaint() << subject << (outOfRange ? " is too large" : " is not a number") << '\n';
  return false;
}

}  // namespace

// The program never sets a global locale, so its streams keep the classic
// one: numbers are read and written with a decimal point whatever LANG says,
// and the system's reasons stay in English.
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
  if (!shown("Welcome to My Spanwright Version 2\n\n"
             "Now let's calculate the area of three rooms....\n\n")) {
    return EXIT_FAILURE;
  }

  // std::cin stays tied to std::cout as well, so that nothing written is
  // ever held back while the program waits.
  for (const Question& question : questions) {
    const bool nothingReadBefore = &question == &questions.front();
    if (!shown(question.text) || !readAnswer(number, question.subject, nothingReadBefore)) {
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(number);
  }

  const double totalArea = kitchen.calcArea() + bedroom.calcArea() + den.calcArea();
  // An area beyond the largest double is infinity, and infinity less
  // infinity is NaN: neither is a total anyone can use.
  if (!std::isfinite(totalArea)) {
    complaint() << "the total area is too large\n";
    return EXIT_FAILURE;
  }
  errno = 0;
  std::cout << "\n\n\nThe total area of the three rooms is " << totalArea << '\n' << std::flush;
  // A total that never reached its reader is a failure, not a result.
  return delivered() ? EXIT_SUCCESS : EXIT_FAILURE;
}

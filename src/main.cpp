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
#include <optional>
#include <string>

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

// Why an answer gives no number.
enum class Refusal { None, CannotRead, InputEnded, NotANumber, TooLarge };

// The words of every message, less the program's name and the system's reason.
constexpr const char* writeError = "write error";
constexpr const char* totalTooLarge = "the total area is too large";

std::string refusalMessage(Refusal refusal, const std::string& subject) {
  switch (refusal) {
    case Refusal::CannotRead:
      return "cannot read " + subject;
    case Refusal::InputEnded:
      return "the input ended before " + subject;
    case Refusal::NotANumber:
      return subject + " is not a number";
    case Refusal::TooLarge:
      return subject + " is too large";
    case Refusal::None:
      break;
  }
  return subject;
}

// What the program knows of the cursor on the terminal that shows the dialogue.
enum class Cursor {
  NothingAsked,     // where the shell left it, or after the greeting: a line's start
  AfterQuestion,    // after the last question shown, with nothing typed since
  AfterTypedEnter,  // on a new line, if the answers are typed on that terminal
};

// What reading one answer found.
struct Answer {
  double number = 0.0;
  Refusal refusal = Refusal::None;
  int reason = 0;  // the system's, when the input cannot be read
  Cursor cursor = Cursor::AfterQuestion;
};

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

// The cursor stands after a question once one has been shown, until an Enter
// typed on the dialogue's own terminal moves it to a new line. The terminals
// are looked at only here, so that a run with no message never pays for it.
bool cursorAfterQuestion(Cursor cursor) {
  switch (cursor) {
    case Cursor::NothingAsked:
      return false;
    case Cursor::AfterQuestion:
      return true;
    case Cursor::AfterTypedEnter:
      return !sameTerminal(standardInput, standardOutput);
  }
  return true;
}

// Writes "spanwright: what[: reason]" to standard error, starting a new line
// first where it shows on the dialogue's terminal after a question.
void complain(const std::string& what, int reason, Cursor cursor) {
  if (cursorAfterQuestion(cursor) && sameTerminal(standardOutput, standardError)) {
    std::cerr << '\n';
  }
  std::cerr << programName << ": " << what;
  if (reason != 0) {
    std::cerr << ": " << std::strerror(reason);
  }
  std::cerr << '\n';
}

// Writes to standard output and sends it on at once: a question nobody can
// see must not be left waiting for an answer. Returns the system's reason
// when it could not. On a terminal the stream is line-buffered and fails
// inside <<; the flush then does nothing, and errno still holds the reason.
template <typename... Parts>
std::optional<int> show(const Parts&... parts) {
  errno = 0;
  (std::cout << ... << parts) << std::flush;
  if (std::cout) {
    return std::nullopt;
  }
  return errno;
}

// The classic locale's white space, which the stream skips and ends a number
// at: the program never sets a locale.
bool isWhiteSpace(int character) {
  return character == ' ' || ('\t' <= character && character <= '\r');
}

// Reads the next answer and writes nothing. The white space before it is
// skipped here, through the stream's buffer, to tell an input that has ended
// from an answer that is no number, and to see whether Enter was typed since
// the question: a terminal hands over what is typed a line at a time, once
// Enter has echoed it. So before the first answer, every line was typed
// after its question; later, the rest of the last answer's line came before.
// An answer that gives no number; only an input that failed has a reason.
Answer refused(Refusal refusal, Cursor cursor, int reason = 0) {
  return {0.0, refusal, reason, cursor};
}

Answer readAnswer(Cursor before) {
  std::streambuf& input = *std::cin.rdbuf();
  bool onLineTypedAfterQuestion = before == Cursor::NothingAsked;
  bool enterTyped = false;
  errno = 0;
  int next = input.sgetc();
  for (; next != EOF && isWhiteSpace(next); next = input.snextc()) {
    if (next == '\n') {
      enterTyped = enterTyped || onLineTypedAfterQuestion;
      onLineTypedAfterQuestion = true;
    }
  }
  // A failed read(2) marks stdin's FILE, which the stream reads through.
  if (next == EOF) {
    const int error = errno;
    const Cursor cursor = enterTyped ? Cursor::AfterTypedEnter : Cursor::AfterQuestion;
    return std::ferror(stdin) != 0 ? refused(Refusal::CannotRead, cursor, error)
                                   : refused(Refusal::InputEnded, cursor);
  }
  const Cursor cursor = onLineTypedAfterQuestion ? Cursor::AfterTypedEnter : Cursor::AfterQuestion;

  double number = 0.0;
  std::cin >> number;
  const int error = errno;
  // The stream goes bad when the library runs out of memory holding a long
  // answer: the machine's failure, not the user's.
  if (std::ferror(stdin) != 0 || std::cin.bad()) {
    return refused(Refusal::CannotRead, cursor, error);
  }
  // libc++ refuses a subnormal number, though it stores it; libstdc++ takes it.
  if (std::cin.fail() && std::fpclassify(number) == FP_SUBNORMAL) {
    std::cin.clear(std::cin.rdstate() & ~std::ios::failbit);
  }
  // libc++ also takes "inf" and "nan", which measure nothing. The number must
  // be the whole answer: in "9..5" or "12-3" the stream would otherwise leave
  // the rest for the next question. At the end of the input, looking further
  // would wait for a terminal to hand over more.
  const bool gotNumber = !std::cin.fail() && std::isfinite(number);
  if (gotNumber && (std::cin.eof() || isWhiteSpace(input.sgetc()))) {
    return {number, Refusal::None, 0, cursor};
  }
  // Out of range, libstdc++ leaves the largest double and libc++ infinity.
  const bool outOfRange =
      std::cin.fail() &&
      (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::max());
  return refused(outOfRange ? Refusal::TooLarge : Refusal::NotANumber, cursor);
}

}  // namespace

// The program never sets a global locale, so its streams keep the classic
// one: numbers are read and written with a decimal point whatever LANG says,
// and the system's reasons stay in English.
int main() {
  Room kitchen;
  Room bedroom;
  Room den;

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
  Cursor cursor = Cursor::NothingAsked;
  if (const auto failure = show("Welcome to My Spanwright Version 2\n\n"
                                "Now let's calculate the area of three rooms....\n\n")) {
    complain(writeError, *failure, cursor);
    return EXIT_FAILURE;
  }

  // std::cin stays tied to std::cout as well, so that nothing written is
  // ever held back while the program waits.
  for (const Question& question : questions) {
    if (const auto failure = show(question.text)) {
      complain(writeError, *failure, cursor);
      return EXIT_FAILURE;
    }
    const Answer answer = readAnswer(cursor);
    cursor = answer.cursor;
    if (answer.refusal != Refusal::None) {
      complain(refusalMessage(answer.refusal, question.subject), answer.reason, cursor);
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(answer.number);
  }

  const double totalArea = kitchen.calcArea() + bedroom.calcArea() + den.calcArea();
  // An area beyond the largest double is infinity, and infinity less
  // infinity is NaN: neither is a total anyone can use.
  if (!std::isfinite(totalArea)) {
    complain(totalTooLarge, 0, cursor);
    return EXIT_FAILURE;
  }
  // A total that never reached its reader is a failure, not a result.
  if (const auto failure = show("\n\n\nThe total area of the three rooms is ", totalArea, '\n')) {
    complain(writeError, *failure, cursor);
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

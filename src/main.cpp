// spanwright: asks for the length and the width of three rooms and writes
// their total floor area.

#include <array>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <variant>

#include "cursor.h"
#include "room.h"

namespace {

constexpr const char* programName = "spanwright";

// Why an answer gives no number.
enum class Problem { CannotRead, InputEnded, NotANumber, TooLarge };

struct Refusal {
  Problem problem;
  int systemError = 0;  // errno, when the input cannot be read
};

// What reading one answer gives: its number, or why there is none.
using Answer = std::variant<double, Refusal>;

// The words of every message, less the program's name and the system's reason.
constexpr const char* writeError = "write error";
constexpr const char* totalTooLarge = "the total area is too large";
constexpr const char* tinyNumbersLost =
    "this build flushes tiny numbers to zero, which changes totals";

std::string refusalMessage(Problem problem, const std::string& subject) {
  switch (problem) {
    case Problem::CannotRead:
      return "cannot read " + subject;
    case Problem::InputEnded:
      return "the input ended before " + subject;
    case Problem::NotANumber:
      return subject + " is not a number";
    case Problem::TooLarge:
      return subject + " is too large";
  }
  return subject;
}

// Standard input, read through its FILE a character at a time, as the
// library's own buffer for std::cin reads it, so that nothing after the
// sixth answer is taken from a file that the next command reads: the one
// character that the stream looks at past an answer is handed back. The
// cursor sees each character once. The system's reason of a failed read is
// kept here, before converting a number can overwrite errno.
class StandardInput : public std::streambuf {
 public:
  explicit StandardInput(Cursor& cursor) : cursor(cursor) {}
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  ~StandardInput() override {
    if (gptr() != egptr()) {
      std::ungetc(traits_type::to_int_type(*gptr()), stdin);
    }
  }

  // errno of the first read that failed, or 0.
  [[nodiscard]] int failure() const { return systemError; }

 protected:
  int_type underflow() override {
    const int next = std::getc(stdin);
    if (next == EOF) {
      if (systemError == 0 && std::ferror(stdin) != 0) {
        systemError = errno;
      }
      cursor.inputEnded();
      return traits_type::eof();
    }
    held = traits_type::to_char_type(next);
    setg(&held, &held, &held + 1);
    cursor.characterRead(held);
    return next;
  }

 private:
  Cursor& cursor;
  char held = 0;
  int systemError = 0;
};

// The white space of the classic locale, which the program never changes.
bool isWhiteSpace(int character) {
  return character == ' ' || ('\t' <= character && character <= '\r');
}

// Skips the white space before an answer, here rather than in the stream, to
// tell an input that has ended from an answer that is no number. Returns the
// character after it, or EOF.
int skipBlanks(std::streambuf& input) {
  int next = input.sgetc();
  while (next != EOF && isWhiteSpace(next)) {
    next = input.snextc();
  }
  return next;
}

// Reads the number that the next character begins, which must be the whole
// answer: in "9..5" or "12-3" the stream would otherwise leave the rest for
// the next question.
Answer readNumber(std::istream& stream) {
  double number = 0.0;
  errno = 0;
  stream >> number;
  // The stream goes bad when the library runs out of memory holding a long
  // answer: the machine's failure, not the user's.
  if (stream.bad()) {
    return Refusal{Problem::CannotRead, errno};
  }
  // libc++ refuses a subnormal number, though it stores it; libstdc++ takes it.
  if (stream.fail() && std::fpclassify(number) == FP_SUBNORMAL) {
    stream.clear(stream.rdstate() & ~std::ios::failbit);
  }
  // libc++ also takes "inf" and "nan", which measure nothing.
  const bool gotNumber = !stream.fail() && std::isfinite(number);
  // At the end of the input, looking further would wait for a terminal to
  // hand over more.
  if (gotNumber && (stream.eof() || isWhiteSpace(stream.rdbuf()->sgetc()))) {
    return number;
  }
  // Out of range, libstdc++ leaves the largest double and libc++ infinity.
  const bool outOfRange =
      stream.fail() &&
      (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::max());
  return Refusal{outOfRange ? Problem::TooLarge : Problem::NotANumber};
}

// One answer. A read that failed, before the number or just after it, is
// what refuses it, whatever the characters read so far were.
Answer readAnswer(std::istream& stream, const StandardInput& input) {
  Answer answer =
      skipBlanks(*stream.rdbuf()) == EOF ? Refusal{Problem::InputEnded} : readNumber(stream);
  if (input.failure() != 0) {
    return Refusal{Problem::CannotRead, input.failure()};
  }
  return answer;
}

// Writes "spanwright: what[: reason]" to standard error, on a line of its own.
void complain(const std::string& what, int systemError, const Cursor& cursor) {
  if (cursor.messageStartsNewLine()) {
    std::cerr << '\n';
  }
  std::cerr << programName << ": " << what;
  if (systemError != 0) {
    std::cerr << ": " << std::strerror(systemError);
  }
  std::cerr << '\n';
}

// Writes to standard output and sends it on at once: a question nobody can
// see must not be left waiting for an answer. Returns errno when it could
// not. On a terminal the stream is line-buffered and fails inside <<; the
// flush then does nothing, and errno still holds the reason.
template <typename... Parts>
std::optional<int> show(const Parts&... parts) {
  errno = 0;
  (std::cout << ... << parts) << std::flush;
  if (std::cout) {
    return std::nullopt;
  }
  return errno;
}

// Whether numbers too small for a double's full precision survive. Linked
// with fast math (-Ofast, or -ffast-math at the link), start-up code sets
// the processor to flush them to zero, and 1e-310 x 1e308 gives 0. Volatile,
// so that it is measured when the program runs, not when it is compiled.
bool tinyNumbersKept() {
  volatile double smallest = DBL_MIN;
  volatile double half = smallest / 2;
  return half * 2 == smallest;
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

  // Linked with fast math's start-up code, the default environment brings
  // the arithmetic that the totals need back, before any number is read.
  if (!tinyNumbersKept()) {
    std::fesetenv(FE_DFL_ENV);
  }
  Cursor cursor;
  if (!tinyNumbersKept()) {
    complain(tinyNumbersLost, 0, cursor);
    return EXIT_FAILURE;
  }

  // std::cin stays tied to std::cout, so that nothing written is ever held
  // back while the program waits; it reads through input, which keeps the
  // reason of a read that fails.
  StandardInput input(cursor);
  std::cin.rdbuf(&input);
  std::cout.precision(2);
  std::cout << std::fixed;
  if (const auto failure = show("Welcome to My Spanwright Version 2\n\n"
                                "Now let's calculate the area of three rooms....\n\n")) {
    complain(writeError, *failure, cursor);
    return EXIT_FAILURE;
  }

  for (const Question& question : questions) {
    if (const auto failure = show(question.text)) {
      complain(writeError, *failure, cursor);
      return EXIT_FAILURE;
    }
    cursor.questionShown();
    const Answer answer = readAnswer(std::cin, input);
    if (const auto* refusal = std::get_if<Refusal>(&answer)) {
      complain(refusalMessage(refusal->problem, question.subject), refusal->systemError, cursor);
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(std::get<double>(answer));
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

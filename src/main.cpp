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

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "room.h"

namespace {

constexpr const char* programName = "spanwright";
constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

// Why an answer gives no number.
enum class Refusal { CannotRead, InputEnded, NotANumber, TooLarge };

// The words of every message, less the program's name and the system's reason.
constexpr const char* writeError = "write error";
constexpr const char* totalTooLarge = "the total area is too large";
constexpr const char* tinyNumbersLost =
    "this build flushes tiny numbers to zero, which changes totals";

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
  }
  return subject;
}

// What reading one answer gives: its number, or why there is none.
struct Answer {
  std::optional<double> number;
  Refusal refusal = Refusal::NotANumber;
  int reason = 0;  // the system's, when the input cannot be read
};

// Standard input, read through its FILE a character at a time, as the
// library's own buffer for std::cin reads it, so that nothing after the
// sixth answer is taken from a file that the next command reads. The reason
// of a failed read is kept here before converting a number can overwrite
// errno.
class StandardInput : public std::streambuf {
 public:
  // The system's reason for the first read that failed, or 0.
  [[nodiscard]] int failure() const { return reason; }

 protected:
  int_type underflow() override {
    const int next = std::getc(stdin);
    return next == EOF ? ended() : std::ungetc(next, stdin);
  }

  int_type uflow() override {
    const int next = std::getc(stdin);
    return next == EOF ? ended() : next;
  }

 private:
  int_type ended() {
    if (reason == 0 && std::ferror(stdin) != 0) {
      reason = errno;
    }
    return traits_type::eof();
  }

  int reason = 0;
};

// The classic locale's white space, which the stream skips and ends a number
// at: the program never sets a locale.
bool isWhiteSpace(int character) {
  return character == ' ' || ('\t' <= character && character <= '\r');
}

// The white space before an answer, skipped here rather than by the stream,
// to tell an input that has ended from an answer that is no number.
struct Blanks {
  int next;        // the character after them, or EOF
  int linesEnded;  // the newlines among them
};

Blanks skipBlanks(std::streambuf& input) {
  Blanks blanks{input.sgetc(), 0};
  for (; blanks.next != EOF && isWhiteSpace(blanks.next); blanks.next = input.snextc()) {
    if (blanks.next == '\n') {
      ++blanks.linesEnded;
    }
  }
  return blanks;
}

// Why the input gave no answer at all.
Answer noAnswer(const StandardInput& input) {
  if (input.failure() != 0) {
    return {std::nullopt, Refusal::CannotRead, input.failure()};
  }
  return {std::nullopt, Refusal::InputEnded};
}

// Reads the number that the next character begins, which must be the whole
// answer: in "9..5" or "12-3" the stream would otherwise leave the rest for
// the next question.
Answer readNumber(std::istream& stream, const StandardInput& input) {
  double number = 0.0;
  errno = 0;
  stream >> number;
  if (input.failure() != 0) {
    return {std::nullopt, Refusal::CannotRead, input.failure()};
  }
  // The stream goes bad when the library runs out of memory holding a long
  // answer: the machine's failure, not the user's.
  if (stream.bad()) {
    return {std::nullopt, Refusal::CannotRead, errno};
  }
  // libc++ refuses a subnormal number, though it stores it; libstdc++ takes it.
  if (stream.fail() && std::fpclassify(number) == FP_SUBNORMAL) {
    stream.clear(stream.rdstate() & ~std::ios::failbit);
  }
  // libc++ also takes "inf" and "nan", which measure nothing. At the end of
  // the input, looking further would wait for a terminal to hand over more.
  const bool gotNumber = !stream.fail() && std::isfinite(number);
  if (gotNumber && (stream.eof() || isWhiteSpace(stream.rdbuf()->sgetc()))) {
    return {number};
  }
  // Out of range, libstdc++ leaves the largest double and libc++ infinity.
  const bool outOfRange =
      stream.fail() &&
      (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::max());
  return {std::nullopt, outOfRange ? Refusal::TooLarge : Refusal::NotANumber};
}

// What the program knows of the cursor on the terminal that shows the dialogue.
enum class Cursor {
  LineStart,      // nothing asked yet: where the shell left it, or after the greeting
  AfterQuestion,  // after the last question shown, with no Enter typed since
  AfterEnter,     // on a new line, if that Enter was typed on the dialogue's terminal
};

// Where the cursor stands once an answer has been read. It stands after the
// question once that is shown, until an Enter typed after it on the
// dialogue's own terminal moves it to a new line. A terminal hands over what
// is typed a line at a time, once its Enter has echoed; so the cursor has
// moved if the answer came from a line typed after the question, or if the
// input ended after such a line. The lines typed before the question are
// the rest of the line that held the last answer, and a line that was
// already waiting, typed ahead, when the question was shown.
// Lines are counted from 0, in the order read for the answer.
Cursor cursorAfterAnswer(int linesTypedBefore, const Blanks& blanks) {
  const bool answerFound = blanks.next != EOF;
  const int lastLineHandedOver = answerFound ? blanks.linesEnded : blanks.linesEnded - 1;
  return lastLineHandedOver >= linesTypedBefore ? Cursor::AfterEnter : Cursor::AfterQuestion;
}

// Whether a line is waiting on standard input already, before the question
// that it will answer is shown. A single poll(2), with no wait.
bool inputWaiting() {
#ifdef _WIN32
  return false;  // typed ahead on a console, an answer is taken as typed after
#else
  pollfd input{standardInput, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
#endif
}

// The same device, or both the controlling terminal: /dev/tty names that by
// a device number of its own, but a terminal leads one session at most.
bool sameTerminal(int first, int second) {
#ifdef _WIN32
  // A Windows process has a single console.
  return _isatty(first) != 0 && _isatty(second) != 0;
#else
  struct stat firstStatus {};
  struct stat secondStatus {};
  if (isatty(first) == 0 || isatty(second) == 0 || fstat(first, &firstStatus) != 0 ||
      fstat(second, &secondStatus) != 0) {
    return false;
  }
  const pid_t session = tcgetsid(first);
  return firstStatus.st_rdev == secondStatus.st_rdev ||
         (session != -1 && session == tcgetsid(second));
#endif
}

// Whether a message must start a new line first: where it shows on the
// dialogue's terminal with the cursor after a question. The terminals are
// looked at only here, as a message is written, so that a run with no
// message never pays for it.
bool messageStartsNewLine(Cursor cursor) {
  switch (cursor) {
    case Cursor::LineStart:
      return false;
    case Cursor::AfterQuestion:
      return sameTerminal(standardOutput, standardError);
    case Cursor::AfterEnter:
      return sameTerminal(standardOutput, standardError) &&
             !sameTerminal(standardInput, standardOutput);
  }
  return true;
}

// Writes "spanwright: what[: reason]" to standard error, on a line of its own.
void complain(const std::string& what, int reason, Cursor cursor) {
  if (messageStartsNewLine(cursor)) {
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
  if (!tinyNumbersKept()) {
    complain(tinyNumbersLost, 0, Cursor::LineStart);
    return EXIT_FAILURE;
  }

  // std::cin stays tied to std::cout, so that nothing written is ever held
  // back while the program waits; it reads through input, which keeps the
  // reason of a read that fails.
  StandardInput input;
  std::cin.rdbuf(&input);
  std::cout.precision(2);
  std::cout << std::fixed;
  Cursor cursor = Cursor::LineStart;
  if (const auto failure = show("Welcome to My Spanwright Version 2\n\n"
                                "Now let's calculate the area of three rooms....\n\n")) {
    complain(writeError, *failure, cursor);
    return EXIT_FAILURE;
  }

  for (std::size_t asked = 0; asked < questions.size(); ++asked) {
    const Question& question = questions[asked];
    // Looked for before the question shows: see cursorAfterAnswer.
    const int linesTypedBefore = (asked > 0 ? 1 : 0) + (inputWaiting() ? 1 : 0);
    if (const auto failure = show(question.text)) {
      complain(writeError, *failure, cursor);
      return EXIT_FAILURE;
    }
    const Blanks blanks = skipBlanks(input);
    cursor = cursorAfterAnswer(linesTypedBefore, blanks);
    const Answer answer = blanks.next == EOF ? noAnswer(input) : readNumber(std::cin, input);
    if (!answer.number) {
      complain(refusalMessage(answer.refusal, question.subject), answer.reason, cursor);
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(*answer.number);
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

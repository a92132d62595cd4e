// spanwright: asks for the length and the width of three rooms and writes
// their total floor area.

#include "arithmetic.h"

#include <array>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "answer.h"
#include "cursor.h"
#include "input.h"
#include "room.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* programName = "spanwright";
constexpr int errorDescriptor = 2;

// Ends its line, as the cursor rule takes it to.
constexpr std::string_view greeting =
    "Welcome to My Spanwright Version 2\n\n"
    "Now let's calculate the area of three rooms....\n\n";
static_assert(greeting.back() == '\n', "the greeting must end its line");

// The words of the messages that name no question, less the program's name
// and the system's reason.
constexpr const char* writeError = "write error";
constexpr const char* totalTooLarge = "the total area is too large";
constexpr const char* tinyNumbersFlushed =
    "this build flushes tiny numbers to zero, which changes totals";

// The words of a refused answer.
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

// Writes text to standard error by write(2) itself, not through a stream
// that may write it in pieces: a terminal or a pipe takes a line this short
// whole. Only a write that took part of it is followed by one for the rest.
void writeErrors(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const char* rest = text.data() + written;
    const std::size_t left = text.size() - written;
#ifdef _WIN32
    const int wrote = _write(errorDescriptor, rest, static_cast<unsigned>(left));
#else
    const ssize_t wrote = write(errorDescriptor, rest, left);
#endif
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;  // nowhere left to say so
    }
    written += static_cast<std::size_t>(wrote);
  }
}

// Writes "spanwright: what[: reason]" to standard error, on a line of its
// own, in one write, so that it stays whole where others write there too.
void complain(const std::string& what, int systemError, const Cursor& cursor) {
  std::string line = cursor.messageNeedsNewLine() ? "\n" : "";
  line += programName;
  line += ": ";
  line += what;
  if (systemError != 0) {
    line += ": ";
    line += std::strerror(systemError);
  }
  line += '\n';
  writeErrors(line);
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

// Writes a question, and tells the cursor, which then stands after it.
std::optional<int> ask(const char* question, Cursor& cursor) {
  const auto failure = show(question);
  if (!failure) {
    cursor.questionWritten();
  }
  return failure;
}

// fesetenv, called by another name so that GCC takes it for no builtin: a
// builtin that GCC calls is left out of the symbols a link-time optimised
// object lists, so a static link would take fesetenv from libm only after
// the end of .eh_frame, and the unwinder would run past it at the first
// exception. The label is the C symbol, with the prefix (as on macOS) that
// the platform puts before it.
#ifdef __GNUC__
#define SPANWRIGHT_STRING(text) #text
#define SPANWRIGHT_C_SYMBOL(prefix, name) SPANWRIGHT_STRING(prefix) #name
extern "C" int setFloatingPointEnvironment(const std::fenv_t* environment) __asm__(
    SPANWRIGHT_C_SYMBOL(__USER_LABEL_PREFIX__, fesetenv));
#else
int setFloatingPointEnvironment(const std::fenv_t* environment) {
  return std::fesetenv(environment);
}
#endif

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

// The program never sets a locale, so it keeps the C one: numbers are read
// and written with a decimal point whatever LANG says, and the system's
// reasons stay in English.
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
    setFloatingPointEnvironment(FE_DFL_ENV);
  }
  Cursor cursor;
  if (!tinyNumbersKept()) {
    complain(tinyNumbersFlushed, 0, cursor);
    return EXIT_FAILURE;
  }

  StandardInput input(cursor);
  std::cout.precision(2);
  std::cout << std::fixed;
  if (const auto failure = show(greeting)) {
    complain(writeError, *failure, cursor);
    return EXIT_FAILURE;
  }

  for (const Question& question : questions) {
    if (const auto failure = ask(question.text, cursor)) {
      complain(writeError, *failure, cursor);
      return EXIT_FAILURE;
    }
    const Answer answer = readAnswer(input);
    if (const auto* refusal = std::get_if<Refusal>(&answer)) {
      complain(refusalMessage(refusal->problem, question.subject), refusal->systemError, cursor);
      return EXIT_FAILURE;
    }
    (question.room.*question.store)(std::get<double>(answer));
  }

  const double totalArea = unfusedArea(kitchen) + unfusedArea(bedroom) + unfusedArea(den);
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

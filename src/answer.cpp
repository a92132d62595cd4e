#include "arithmetic.h"

#include "answer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The white space of the C locale, the program's own.
bool isWhiteSpace(int byte) { return byte == ' ' || ('\t' <= byte && byte <= '\r'); }
bool isDigit(int byte) { return '0' <= byte && byte <= '9'; }
bool isSign(int byte) { return byte == '+' || byte == '-'; }
bool isDecimalPoint(int byte) { return byte == '.'; }
bool isExponentMark(int byte) { return byte == 'e' || byte == 'E'; }
bool endsAnAnswer(int byte) { return byte == StandardInput::end || isWhiteSpace(byte); }

// The characters of one answer, taken from the input as they match.
class Token {
 public:
  explicit Token(StandardInput& input) : input(input) {}

  // Takes the next byte if it matches.
  template <typename Matches>
  bool take(Matches matches) {
    if (!matches(input.peek())) {
      return false;
    }
    text += static_cast<char>(input.peek());
    input.take();
    return true;
  }

  template <typename Matches>
  int takeAll(Matches matches) {
    int taken = 0;
    while (take(matches)) {
      ++taken;
    }
    return taken;
  }

  // Whether the next byte, left untaken, matches.
  template <typename Matches>
  [[nodiscard]] bool nextIs(Matches matches) {
    return matches(input.peek());
  }

  [[nodiscard]] bool empty() const { return text.empty(); }
  [[nodiscard]] const char* c_str() const { return text.c_str(); }

 private:
  StandardInput& input;
  std::string text;
};

// Whether the token read so far is a whole number, up to what ends it.
bool readNumber(Token& token) {
  token.take(isSign);
  int digits = token.takeAll(isDigit);
  if (token.take(isDecimalPoint)) {
    digits += token.takeAll(isDigit);
  }
  if (digits == 0) {
    return false;
  }
  if (token.take(isExponentMark)) {
    token.take(isSign);
    if (token.takeAll(isDigit) == 0) {
      return false;
    }
  }
  return token.nextIs(endsAnAnswer);
}

}  // namespace

Answer readAnswer(StandardInput& input) {
  while (isWhiteSpace(input.peek())) {
    input.take();
  }
  try {
    Token token(input);
    const bool isNumber = readNumber(token);
    // A read that failed, before the answer or within it, is what refuses
    // it, whatever the bytes read so far were.
    if (input.failure() != 0) {
      return Refusal{Problem::CannotRead, input.failure()};
    }
    if (!isNumber) {
      return Refusal{token.empty() && input.peek() == StandardInput::end ? Problem::InputEnded
                                                                         : Problem::NotANumber};
    }
    // Only a number that passed above reaches strtod, so no library decides
    // what a number is, only its nearest double; the program never sets a
    // locale, so the decimal point is a point. Beyond the largest double it
    // gives infinity, below the smallest it rounds to a subnormal or zero.
    const double number = std::strtod(token.c_str(), nullptr);
    if (std::isinf(number)) {
      return Refusal{Problem::TooLarge};
    }
    return number;
  } catch (const std::bad_alloc&) {
    // Every digit is kept, as any may decide the rounding: an answer too
    // long for the memory the program may use is the machine's failure.
    return Refusal{Problem::CannotRead, ENOMEM};
  }
}

#include "arithmetic.h"

#include "answer.h"

#include <cmath>
#include <optional>

#include "decimal.h"

namespace {

// The white space of the C locale, the program's own.
bool isWhiteSpace(int byte) { return byte == ' ' || ('\t' <= byte && byte <= '\r'); }
bool isDigit(int byte) { return '0' <= byte && byte <= '9'; }
bool isSign(int byte) { return byte == '+' || byte == '-'; }
bool isDecimalPoint(int byte) { return byte == '.'; }
bool isExponentMark(int byte) { return byte == 'e' || byte == 'E'; }
bool endsAnAnswer(int byte) { return byte == StandardInput::end || isWhiteSpace(byte); }

// The bytes of one answer, taken from the input as they match.
class Token {
 public:
  explicit Token(StandardInput& input) : input(input) {}

  // Takes the next byte if it matches, and gives it.
  template <typename Matches>
  std::optional<char> take(Matches matches) {
    const int byte = input.peek();
    if (!matches(byte)) {
      return std::nullopt;
    }
    input.take();
    taken = true;
    return static_cast<char>(byte);
  }

  // Takes the digits that follow, handing each to use; whether there was one.
  template <typename Use>
  bool takeDigits(Use use) {
    const bool any = isDigit(input.peek());
    for (int byte = input.peek(); isDigit(byte); byte = input.peek()) {
      input.take();
      use(byte - '0');
    }
    taken = taken || any;
    return any;
  }

  // Whether the next byte, left untaken, matches.
  template <typename Matches>
  [[nodiscard]] bool nextIs(Matches matches) {
    return matches(input.peek());
  }

  [[nodiscard]] bool empty() const { return !taken; }

 private:
  StandardInput& input;
  bool taken = false;
};

// Whether the bytes that the token takes, as far as they match, are a number
// that white space or the end of the input ends.
bool isANumber(Token& token, Decimal& number) {
  if (token.take(isSign) == '-') {
    number.setNegative();
  }
  bool anyDigit = token.takeDigits([&](int digit) { number.addDigit(digit, false); });
  if (token.take(isDecimalPoint)) {
    anyDigit = token.takeDigits([&](int digit) { number.addDigit(digit, true); }) || anyDigit;
  }
  if (!anyDigit) {
    return false;
  }
  if (token.take(isExponentMark)) {
    if (token.take(isSign) == '-') {
      number.setExponentNegative();
    }
    if (!token.takeDigits([&](int digit) { number.addExponentDigit(digit); })) {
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
  Token token(input);
  Decimal number;
  const bool isNumber = isANumber(token, number);
  // A read that failed, before the answer or within it, is what refuses it,
  // whatever the bytes read so far were.
  if (input.failure() != 0) {
    return Refusal{Problem::CannotRead, input.failure()};
  }
  if (!isNumber) {
    return Refusal{token.empty() && input.peek() == StandardInput::end ? Problem::InputEnded
                                                                       : Problem::NotANumber};
  }
  // Only a number that passed above reaches the library, so no library
  // decides what a number is, only its nearest double.
  const double value = number.nearestDouble();
  if (std::isinf(value)) {
    return Refusal{Problem::TooLarge};
  }
  return value;
}

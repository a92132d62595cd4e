#ifndef SPANWRIGHT_DECIMAL_H
#define SPANWRIGHT_DECIMAL_H

#include <array>
#include <cstddef>

// A decimal number, fed digit by digit, in the little that its nearest
// double depends on, however many digits it was written with: that double
// is decided by the first 768 significant digits and whether any digit after
// them is nonzero, as a midpoint between two doubles has at most 768. So the
// first keptDigits are kept, and any nonzero digit after them counts as a 1
// just after the last one kept: a sticky digit, which moves the number off a
// midpoint but past none. Leading zeros and the exponent are counts that
// stop short of overflow. The library then reads a short text, which every
// library, each with its own limits on long numbers and exponents, reads
// alike; no memory is taken beyond the object's own.
class Decimal {
 public:
  void setNegative() { negative = true; }
  void setExponentNegative() { exponentNegative = true; }

  // Inline, as it is called for every digit of an answer.
  void addDigit(int digit, bool afterThePoint) {
    if (kept == 0 && digit == 0) {
      // A leading zero only moves the point.
      if (afterThePoint) {
        pointAt -= pointAt > -countLimit ? 1 : 0;
      }
      return;
    }
    if (kept < keptDigits) {
      text[digitsAt + kept++] = static_cast<char>('0' + digit);
    } else {
      sticky = sticky || digit != 0;
    }
    if (!afterThePoint) {
      pointAt += pointAt < countLimit ? 1 : 0;
    }
  }

  void addExponentDigit(int digit) {
    exponent = exponent < countLimit / radix ? exponent * radix + digit : countLimit;
  }

  // Beyond the largest double it gives infinity; below the smallest, a
  // subnormal or zero, with the number's sign.
  [[nodiscard]] double nearestDouble();

 private:
  static constexpr long long radix = 10;
  static constexpr std::size_t keptDigits = 800;
  // No input has this many digits, and no number that far from 1 is a
  // finite nonzero double; two such counts add up without overflow.
  static constexpr long long countLimit = 1'000'000'000'000'000'000;
  // "-0." then the digits, the sticky one, "e", the power and a null.
  static constexpr std::size_t digitsAt = 3;
  static constexpr std::size_t textSize = digitsAt + keptDigits + 1 + 1 + 5 + 1;

  std::array<char, textSize> text = {'-', '0', '.'};
  std::size_t kept = 0;
  bool sticky = false;
  long long pointAt = 0;  // the number is 0.ddd... times ten to this, less its exponent
  long long exponent = 0;
  bool negative = false;
  bool exponentNegative = false;
};

#endif  // SPANWRIGHT_DECIMAL_H

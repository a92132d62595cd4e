#include "arithmetic.h"

#include "decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// Midpoints between doubles of at least 2^n are multiples of 2^(n - 54), and
// none is finer than 2^-1075, half the smallest subnormal.
constexpr long long midpointBits = 54;
constexpr long long finestMidpoint = -1075;

// How many significant digits the nearest double to 0.ddd... times ten to
// the power can depend on: down to the place of the finest midpoint there,
// as 2^-k has its last digit k places after the point. 10^(power - 1), the
// least such number, is at least 2^twos.
std::size_t digitsThatCount(long long power) {
  const long long twos = power >= 1 ? 3 * (power - 1) : 4 * (power - 1);
  const long long finest = std::max(twos - midpointBits, finestMidpoint);
  return static_cast<std::size_t>(std::max(power + std::max(-finest, 0LL), 1LL));
}

}  // namespace

double Decimal::nearestDouble() {
  if (kept == 0) {
    return negative ? -0.0 : 0.0;
  }
  // 0.ddd... times ten to the power: beyond this reach, every number is
  // infinite or zero, and every library reads an exponent this small.
  constexpr long long reach = 1000;
  const long long power =
      std::clamp(pointAt + (exponentNegative ? -exponent : exponent), -reach, reach);
  // The digits past those that count join the sticky one, so the text is no
  // longer than the number needs: MinGW-w64's strtod misreads a number of
  // over 350 digits that rounds to the largest double.
  std::size_t end = digitsAt + std::min(kept, digitsThatCount(power));
  sticky = sticky ||
           std::any_of(&text[end], &text[digitsAt + kept], [](char digit) { return digit != '0'; });
  if (sticky) {
    text[end++] = '1';
  }
  text[end++] = 'e';
  char* const last = &text[text.size() - 1];
  end = static_cast<std::size_t>(std::to_chars(&text[end], last, power).ptr - text.data());
  text[end] = '\0';
  // The program never sets a locale, so the decimal point is a point.
  return std::strtod(&text[negative ? 0 : 1], nullptr);
}

#ifndef SPANWRIGHT_ANSWER_H
#define SPANWRIGHT_ANSWER_H

#include <variant>

#include "input.h"

// Why an answer gives no number.
enum class Problem { CannotRead, InputEnded, NotANumber, TooLarge };

struct Refusal {
  Problem problem;
  int systemError = 0;  // errno of the read that failed, with CannotRead
};

// What reading one answer gives: its number, or why there is none.
using Answer = std::variant<double, Refusal>;

// Reads the next answer: after any white space, an optional sign, digits
// with at most one decimal point, and an optional exponent (e or E, an
// optional sign, digits), ended by white space, which is left unread, or by
// the end of the input. Reading stops at the first byte that cannot
// continue such a number, so a mistyped answer waits for nothing more. A
// number gives its nearest double, however many digits it has, in the same
// small memory.
Answer readAnswer(StandardInput& input);

#endif  // SPANWRIGHT_ANSWER_H

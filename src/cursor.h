#ifndef SPANWRIGHT_CURSOR_H
#define SPANWRIGHT_CURSOR_H

#include <cstddef>

// Where the cursor stands on the terminal that standard error writes to, so
// that a message there starts a line of its own: neither glued to a
// question or to an echoed answer, nor after a blank line.
//
// Two things move that cursor: the questions, when standard output is that
// terminal, and the terminal's echo of what is typed on it, when standard
// input is that terminal too. A question leaves the cursor after itself. The
// echo of a read's bytes leaves it where their last byte leaves it: at the
// start of a line after a newline, after the text otherwise; with ECHONL
// alone only newlines are echoed. Bytes that the terminal already held when
// a question was written were typed, and echoed, before it showed. So the
// rule needs only what each read(2) handed over and what the terminal held
// as each question was written; the terminals themselves are examined only
// when a message is written.
class Cursor {
 public:
  // A question has been written to standard output.
  void questionWritten();

  // The bytes that one read of standard input handed over, in order.
  void handedOver(const char* bytes, std::size_t count);

  // Whether a message on standard error must first end the cursor's line.
  [[nodiscard]] bool messageNeedsNewLine() const;

 private:
  // What reads handed over in a stretch of the run.
  struct Typed {
    bool any = false;
    char last = 0;
    bool newline = false;  // among them

    void add(const char* bytes, std::size_t count);
  };

  bool anyQuestionWritten = false;
  std::size_t typedBeforeQuestion = 0;  // of the bytes not yet handed over
  Typed sinceStart;
  Typed sinceQuestion;  // typed after the last question was written
};

#endif  // SPANWRIGHT_CURSOR_H

#ifndef SPANWRIGHT_CURSOR_H
#define SPANWRIGHT_CURSOR_H

#include <cstddef>

// Where the cursor stands on the terminal that shows the dialogue, so that a
// message on standard error there starts a line of its own: neither glued to
// a question nor after a blank line.
//
// The rule: the cursor is at the start of a line until a question shows,
// then after that question, until the terminal echoes an Enter typed after
// it showed. Only Enters typed on the dialogue's own terminal, with echo on,
// move it. A terminal hands over what is typed a line at a time, once its
// Enter (or Ctrl-D, which echoes nothing) is typed, so the characters read
// tell which Enter came when: those that waited when the question showed,
// the rest of the line that held the last answer and whole lines typed
// ahead, were echoed before it.
//
// Costs a valid run one ioctl(2) per question; the terminals themselves are
// looked at only when a message is written.
class Cursor {
 public:
  // A question has been written out and has reached the terminal.
  void questionShown();

  // Each character of standard input as the program reads it, once and in
  // order; then the end of the input, or a read that failed.
  void characterRead(char character);
  void inputEnded();

  // Whether a message on standard error must first start a new line.
  [[nodiscard]] bool messageStartsNewLine() const;

 private:
  bool questionOnScreen = false;
  char lastRead = '\n';             // as if a line had just ended
  bool inRestOfLine = false;        // reading the rest of the line that held the last answer
  std::size_t typedAheadLeft = 0;   // characters of whole lines that waited for the question
  bool typedAfterQuestion = false;  // a character typed after the question showed was read
  bool enterAfterQuestion = false;  // ... and an Enter among them
  bool inputOver = false;
};

#endif  // SPANWRIGHT_CURSOR_H

#ifndef SPANWRIGHT_CURSOR_H
#define SPANWRIGHT_CURSOR_H

#include <cstddef>

// Where the cursor stands on the terminal that standard error writes to, so
// that a message there starts a line of its own: neither glued to a
// question or to an echoed answer, nor after a blank line.
//
// The program's output moves that cursor when standard output is that
// terminal, and the terminal's echo of what is typed moves it when standard
// input is that terminal too. Of the output, the greeting and the total end
// their lines (main holds the greeting to that), and nothing but the total's
// own failure is written after the total; so only a question leaves the
// cursor within a line, after itself.
//
// The rule is messageNeedsNewLine(Terminals, History), a function of the
// facts below alone. Where the cursor starts from:
//
//   a question written, standard output that terminal   after the question,
//                                                        echo of what was
//                                                        handed over since
//   otherwise                                            at a line's start
//                                                        (where the shell
//                                                        left it), echo of
//                                                        all handed over
//
// What the terminal already held when a question was written was typed, and
// echoed, before the question showed, so it counts as handed over before.
// Then, when standard input is that terminal, the echo of those bytes moves
// the cursor (ECHO, ECHONL, ICANON by their termios names):
//
//   ECHO ECHONL ICANON  handed over              cursor after the echo
//   off  off    any     anything                 where it started
//   off  on     off     anything                 where it started
//   off  on     on      a newline among them     at a line's start
//   off  on     on      no newline               where it started
//   on   any    any     nothing                  where it started
//   on   any    on      a newline last           at a line's start
//   on   any    off     a newline last, Enter    at a line's start
//                       hands over newlines
//   on   any    off     a newline last, Enter    after ^J, where Ctrl-J is
//                       hands over none          echoed so; else at a
//                                                line's start
//   on   any    any     another byte last        within a line (after a raw
//                                                carriage return, on text)
//
// A message needs a new line first when standard error is a terminal and
// the cursor is not at a line's start.
//
// Outside canonical mode Linux echoes a typed Ctrl-J as ^J (with ECHOCTL),
// but Enter's carriage return, which ICRNL makes a newline, as a newline;
// both are handed over as the same newline. Where Enter hands over
// newlines, a newline is taken for Enter, which is what a keyboard sends:
// the one case that no fact tells apart is a Ctrl-J typed there.

// How the terminal of standard input echoes what is typed on it.
struct Echo {
  bool everything = false;             // ECHO
  bool newlines = false;               // ECHONL
  bool linesHandedOver = false;        // ICANON
  bool enterHandsOverNewline = false;  // ICRNL, without IGNCR
  // Outside canonical mode, a typed Ctrl-J is echoed as ^J, which ends no
  // line: Linux's ECHOCTL. The BSDs echo it as a newline.
  bool ctrlJShownAsCaret = false;
};

// The standard streams as a message is written.
struct Terminals {
  bool errors = false;  // standard error is a terminal
  bool output = false;  // standard output is that same terminal
  bool input = false;   // standard input is that same terminal
  Echo echo;            // of standard input's terminal
};

// Bytes that reads handed over in a stretch of the run.
struct HandedOver {
  bool any = false;
  char last = 0;
  bool newline = false;  // among them

  void add(const char* bytes, std::size_t count);
};

// What the run did that moves the cursor, in the order it happened.
class History {
 public:
  // A question was written, while the terminal held that many bytes that
  // no read had handed over yet.
  void questionWritten(std::size_t held);
  // The bytes that one read of standard input handed over, in order.
  void handedOver(const char* bytes, std::size_t count);

  [[nodiscard]] bool anyQuestion() const { return anyQuestion_; }
  [[nodiscard]] const HandedOver& sinceStart() const { return sinceStart_; }
  // Those held when the last question was written not among them.
  [[nodiscard]] const HandedOver& sinceQuestion() const { return sinceQuestion_; }

 private:
  bool anyQuestion_ = false;
  std::size_t heldAtQuestion = 0;  // of the bytes not yet handed over
  HandedOver sinceStart_;
  HandedOver sinceQuestion_;
};

// The rule: whether a message on standard error must first end the line
// that the cursor stands on.
[[nodiscard]] bool messageNeedsNewLine(const Terminals& terminals, const History& history);

// The rule over this run: the history that the program tells it, and the
// facts that it reads from the system (cursor.cpp gathers them in one
// place): what the terminal holds as each question is written, and the
// Terminals as a message is.
class Cursor {
 public:
  // A question has been written to standard output.
  void questionWritten();
  // The bytes that one read of standard input handed over, in order.
  void handedOver(const char* bytes, std::size_t count) { history.handedOver(bytes, count); }

  [[nodiscard]] bool messageNeedsNewLine() const;

 private:
  History history;
};

#endif  // SPANWRIGHT_CURSOR_H

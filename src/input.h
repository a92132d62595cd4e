#ifndef SPANWRIGHT_INPUT_H
#define SPANWRIGHT_INPUT_H

#include <array>
#include <cstddef>

#include "cursor.h"

// Standard input, read with read(2) into a buffer of its own, so that the
// program knows what each read handed over, and tells the cursor. On
// Windows too it is read as bytes, except at a console, which is read as
// text, where Ctrl-Z ends the input. Once the input has ended or a read has
// failed, it is not read again: a terminal would wait for more.
class StandardInput {
 public:
  static constexpr int end = -1;

  explicit StandardInput(Cursor& cursor);
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  // Hands back to a file what was read past the last byte taken, so that
  // the next command that reads it starts there, as in
  // { spanwright; cat; } < answers, on Windows too. From a pipe or a
  // terminal it is gone.
  ~StandardInput();

  // The next byte, from 0 to 255, which stays next until taken; or end.
  [[nodiscard]] int peek();
  void take() { ++next; }

  // errno of the read that failed, or 0.
  [[nodiscard]] int failure() const { return systemError; }

 private:
  void readMore();

  // The most that one read asks for, a page. The buffer is on the stack,
  // which may be small (ulimit -s 64); 200 MB of blanks take 8% longer to
  // read than with 64 KiB.
  static constexpr std::size_t bufferSize = 4096;

  Cursor& cursor;
  std::array<char, bufferSize> buffer;  // not cleared: only what a read put there is looked at
  std::size_t next = 0;
  std::size_t filled = 0;
  bool ended = false;
  int systemError = 0;
};

#endif  // SPANWRIGHT_INPUT_H

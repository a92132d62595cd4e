#include "cursor.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

// The characters of whole lines waiting on standard input, typed but not yet
// read. FIONREAD is not POSIX, but Linux, the BSDs and macOS all have it; a
// terminal in canonical mode counts only lines that have ended.
std::size_t charactersWaiting() {
#if defined(_WIN32) || !defined(FIONREAD)
  return 0;  // typed ahead, a line counts as typed after the question
#else
  int waiting = 0;
  return ioctl(standardInput, FIONREAD, &waiting) == 0 && waiting > 0
             ? static_cast<std::size_t>(waiting)
             : 0;
#endif
}

// The same device, or both the controlling terminal: /dev/tty names that by
// a device number of its own, but a terminal leads one session at most.
bool sameTerminal(int first, int second) {
#ifdef _WIN32
  // A Windows process has a single console.
  return _isatty(first) != 0 && _isatty(second) != 0;
#else
  struct stat firstStatus {};
  struct stat secondStatus {};
  if (isatty(first) == 0 || isatty(second) == 0 || fstat(first, &firstStatus) != 0 ||
      fstat(second, &secondStatus) != 0) {
    return false;
  }
  const pid_t session = tcgetsid(first);
  return firstStatus.st_rdev == secondStatus.st_rdev ||
         (session != -1 && session == tcgetsid(second));
#endif
}

// Whether an Enter typed for the dialogue moves the cursor on its screen:
// typed there, and echoed.
bool enterMovesTheCursor() {
  if (!sameTerminal(standardInput, standardOutput)) {
    return false;
  }
#ifdef _WIN32
  return true;
#else
  termios mode{};
  return tcgetattr(standardInput, &mode) == 0 && (mode.c_lflag & (ECHO | ECHONL)) != 0;
#endif
}

}  // namespace

void Cursor::questionShown() {
  questionOnScreen = true;
  inRestOfLine = lastRead != '\n';
  typedAheadLeft = charactersWaiting();
  typedAfterQuestion = false;
  enterAfterQuestion = false;
}

void Cursor::characterRead(char character) {
  lastRead = character;
  if (inRestOfLine) {
    inRestOfLine = character != '\n';
  } else if (typedAheadLeft > 0) {
    --typedAheadLeft;
  } else {
    typedAfterQuestion = true;
    enterAfterQuestion = enterAfterQuestion || character == '\n';
  }
}

void Cursor::inputEnded() { inputOver = true; }

bool Cursor::messageStartsNewLine() const {
  if (!questionOnScreen || !sameTerminal(standardOutput, standardError)) {
    return false;
  }
  // A line typed after the question was handed over by its Enter, unless
  // Ctrl-D handed it over and then ended the input.
  const bool entered = enterAfterQuestion || (typedAfterQuestion && !inputOver);
  return !(entered && enterMovesTheCursor());
}

#include "cursor.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX  // which MinGW-w64's C++ library defines
#define NOMINMAX  // for std::min
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

void HandedOver::add(const char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  any = true;
  last = bytes[count - 1];
  newline = newline || std::memchr(bytes, '\n', count) != nullptr;
}

void History::questionWritten(std::size_t held) {
  anyQuestion_ = true;
  heldAtQuestion = held;
  sinceQuestion_ = HandedOver{};
}

void History::handedOver(const char* bytes, std::size_t count) {
  sinceStart_.add(bytes, count);
  const std::size_t typedBefore = std::min(count, heldAtQuestion);
  heldAtQuestion -= typedBefore;
  sinceQuestion_.add(bytes + typedBefore, count - typedBefore);
}

// Row by row as the table in cursor.h has it.
bool messageNeedsNewLine(const Terminals& terminals, const History& history) {
  if (!terminals.errors) {
    return false;
  }
  const bool afterQuestion = history.anyQuestion() && terminals.output;
  const HandedOver& handed = afterQuestion ? history.sinceQuestion() : history.sinceStart();
  bool atLineStart = !afterQuestion;
  const Echo& echo = terminals.echo;
  if (terminals.input && echo.everything && handed.any) {
    const bool newlineEndsLine =
        echo.linesHandedOver || echo.enterHandsOverNewline || !echo.ctrlJShownAsCaret;
    atLineStart = handed.last == '\n' && newlineEndsLine;
  } else if (terminals.input && !echo.everything && echo.newlines && echo.linesHandedOver) {
    atLineStart = atLineStart || handed.newline;
  }
  return !atLineStart;
}

// The facts, from the system: the only place here that asks it.
namespace {

constexpr int inputDescriptor = 0;
constexpr int outputDescriptor = 1;
constexpr int errorDescriptor = 2;

// The bytes that a terminal on standard input would hand over now: typed,
// and not yet read. In canonical mode that is the lines whose end has been
// typed. FIONREAD is not POSIX, but Linux, the BSDs and macOS have it.
std::size_t bytesHeld() {
#if defined(_WIN32) || !defined(FIONREAD)
  return 0;  // what was typed ahead then counts as typed after the question
#else
  int waiting = 0;
  return ioctl(inputDescriptor, FIONREAD, &waiting) == 0 && waiting > 0
             ? static_cast<std::size_t>(waiting)
             : 0;
#endif
}

#ifdef _WIN32
// The null device passes _isatty, as any character device does; only a
// console has a console mode.
bool consoleMode(int descriptor, DWORD& mode) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
#endif

bool isTerminal(int descriptor) {
#ifdef _WIN32
  DWORD mode = 0;
  return consoleMode(descriptor, mode);
#else
  return isatty(descriptor) != 0;
#endif
}

// Whether both are the same terminal. /dev/tty has a device number of its
// own, so two descriptors are also the same terminal when both are the
// controlling terminal of one session, which has only one.
bool sameTerminal(int first, int second) {
  if (!isTerminal(first) || !isTerminal(second)) {
    return false;
  }
#ifdef _WIN32
  return true;  // a Windows process has a single console
#else
  struct stat firstStatus {};
  struct stat secondStatus {};
  if (fstat(first, &firstStatus) != 0 || fstat(second, &secondStatus) != 0) {
    return false;
  }
  const pid_t session = tcgetsid(first);
  return firstStatus.st_rdev == secondStatus.st_rdev ||
         (session != -1 && session == tcgetsid(second));
#endif
}

Echo echoOfInput() {
  Echo echo;
#ifdef _WIN32
  // A console echoes only while it hands over whole lines, each ended by
  // Enter's carriage return and a newline.
  DWORD mode = 0;
  if (consoleMode(inputDescriptor, mode)) {
    echo.linesHandedOver = (mode & ENABLE_LINE_INPUT) != 0;
    echo.everything = echo.linesHandedOver && (mode & ENABLE_ECHO_INPUT) != 0;
    echo.enterHandsOverNewline = true;
  }
#else
  termios mode{};
  if (tcgetattr(inputDescriptor, &mode) != 0) {
    return echo;
  }
  echo.everything = (mode.c_lflag & ECHO) != 0;
  echo.newlines = (mode.c_lflag & ECHONL) != 0;
  echo.linesHandedOver = (mode.c_lflag & ICANON) != 0;
  echo.enterHandsOverNewline = (mode.c_iflag & ICRNL) != 0 && (mode.c_iflag & IGNCR) == 0;
#if defined(__linux__) && defined(ECHOCTL)
  echo.ctrlJShownAsCaret = (mode.c_lflag & ECHOCTL) != 0;
#endif
#endif
  return echo;
}

Terminals terminalsNow() {
  Terminals terminals;
  terminals.errors = isTerminal(errorDescriptor);
  if (terminals.errors) {
    terminals.output = sameTerminal(outputDescriptor, errorDescriptor);
    terminals.input = sameTerminal(inputDescriptor, errorDescriptor);
    terminals.echo = echoOfInput();
  }
  return terminals;
}

}  // namespace

void Cursor::questionWritten() { history.questionWritten(bytesHeld()); }

bool Cursor::messageNeedsNewLine() const { return ::messageNeedsNewLine(terminalsNow(), history); }

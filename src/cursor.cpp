#include "cursor.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int inputDescriptor = 0;
constexpr int outputDescriptor = 1;
constexpr int errorDescriptor = 2;

// The bytes that a terminal on standard input would hand over now: typed,
// and not yet read. In canonical mode that is the lines whose end has been
// typed. FIONREAD is not POSIX, but Linux, the BSDs and macOS have it.
std::size_t bytesWaiting() {
#if defined(_WIN32) || !defined(FIONREAD)
  return 0;  // what was typed ahead then counts as typed after the question
#else
  int waiting = 0;
  return ioctl(inputDescriptor, FIONREAD, &waiting) == 0 && waiting > 0
             ? static_cast<std::size_t>(waiting)
             : 0;
#endif
}

bool isTerminal(int descriptor) {
#ifdef _WIN32
  return _isatty(descriptor) != 0;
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

enum class Echo {
  None,
  NewlinesOnly,
  Everything,
  EverythingNewlinesAsControls,  // a newline shown as ^J, which ends no line
};

// How the terminal of standard input echoes what is typed on it.
Echo echoOfInput() {
#ifdef _WIN32
  return Echo::Everything;  // a console echoes what is typed
#else
  termios mode{};
  if (tcgetattr(inputDescriptor, &mode) != 0) {
    return Echo::None;
  }
  if ((mode.c_lflag & ECHO) != 0) {
#if defined(__linux__) && defined(ECHOCTL)
    // Outside canonical mode, Linux echoes a newline like any control
    // character, as ^J where ECHOCTL is set; the BSDs echo it as a newline.
    if ((mode.c_lflag & ICANON) == 0 && (mode.c_lflag & ECHOCTL) != 0) {
      return Echo::EverythingNewlinesAsControls;
    }
#endif
    return Echo::Everything;
  }
  // ECHONL works only in canonical mode.
  return (mode.c_lflag & ECHONL) != 0 && (mode.c_lflag & ICANON) != 0 ? Echo::NewlinesOnly
                                                                      : Echo::None;
#endif
}

}  // namespace

void Cursor::Typed::add(const char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  any = true;
  last = bytes[count - 1];
  newline = newline || std::memchr(bytes, '\n', count) != nullptr;
}

void Cursor::questionWritten() {
  anyQuestionWritten = true;
  typedBeforeQuestion = bytesWaiting();
  sinceQuestion = Typed{};
}

void Cursor::handedOver(const char* bytes, std::size_t count) {
  sinceStart.add(bytes, count);
  const std::size_t typedBefore = std::min(count, typedBeforeQuestion);
  typedBeforeQuestion -= typedBefore;
  sinceQuestion.add(bytes + typedBefore, count - typedBefore);
}

bool Cursor::messageNeedsNewLine() const {
  if (!isTerminal(errorDescriptor)) {
    return false;
  }
  const bool questionShown = anyQuestionWritten && sameTerminal(outputDescriptor, errorDescriptor);
  // Before the first question, the cursor stands where the shell left it,
  // at the start of a line, or where the echo moved it from there.
  const Typed& echoed = questionShown ? sinceQuestion : sinceStart;
  bool atLineStart = !questionShown;
  if (sameTerminal(inputDescriptor, errorDescriptor)) {
    switch (echoOfInput()) {
      case Echo::Everything:
        atLineStart = echoed.any ? echoed.last == '\n' : atLineStart;
        break;
      case Echo::EverythingNewlinesAsControls:
        atLineStart = !echoed.any && atLineStart;
        break;
      case Echo::NewlinesOnly:
        atLineStart = atLineStart || echoed.newline;
        break;
      case Echo::None:
        break;
    }
  }
  return !atLineStart;
}

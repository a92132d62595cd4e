#ifndef SPANWRIGHT_TESTS_RUN_PROGRAM_H
#define SPANWRIGHT_TESTS_RUN_PROGRAM_H

// Runs the built program as a user would: answers on its standard input, the
// dialogue read back from its standard output and standard error.
//
// The program is $SPANWRIGHT_PROGRAM when set, else the one built beside the
// tests. $SPANWRIGHT_EMULATOR, when set, is the path of what runs it: qemu,
// or Wine, whose program is a Windows one and must end every line in \r\n
// (the outcome then holds \n alone, as on POSIX).

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A file descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : fd_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int descriptor = -1);

 private:
  int fd_ = -1;
};

// A child process of the tests, killed and reaped on every way out, so that
// none outlives its test and none but a child of ours is ever signalled.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Waits for it to end, killing it once the time a whole run may take is up.
  // Returns its exit status, 128 + the signal's number when a signal ended
  // it, or -1, failing the test and saying why, when it never started or
  // cannot be waited for.
  int waitForExit();

  // Whether it waits in a system call on the descriptor, as Linux's
  // /proc/PID/syscall shows.
  [[nodiscard]] bool waitsOn(int descriptor) const;
  // The bytes that the write(2) it waits in on the descriptor was given,
  // however many of them have gone; nothing where it waits in no call there.
  [[nodiscard]] std::optional<std::size_t> writeWaitedOn(int descriptor) const;

  // Stops it with SIGSTOP, returning once it has stopped, as Linux's
  // /proc/PID/stat shows; and lets it go on with SIGCONT.
  void pause() const;
  void resume() const;

 private:
  int killAndReap();  // returns the status it ended with
  void stop();
  pid_t pid_ = -1;  // until reaped; negative when fork made none
};

// What a case needs of the way the program under test runs.
enum class Needs {
  Anything,
  // Rlimits, closed or unreadable descriptors: a Windows program under Wine
  // has neither.
  Posix,
  // Those, and pseudo-terminals, which a build root without devpts lacks.
  Terminal,
  // Terminals, and Linux's /proc/PID/syscall, which shows what a waiting
  // program waits on.
  WaitSeen,
};

// Why a case that needs this cannot run here, or nothing when it can.
std::optional<std::string> unavailable(Needs needs);

// Skips the test, with the reason, where what it needs is unavailable.
#define SKIP_IF_UNAVAILABLE(needs)             \
  do {                                         \
    if (const auto why = unavailable(needs)) { \
      GTEST_SKIP() << *why;                    \
    }                                          \
  } while (false)

// What the program's standard input is.
enum class Input {
  Piped,        // a pipe that carries the answers, then ends
  StaysOpen,    // a pipe that carries the answers and stays open, with nothing more
  NonBlocking,  // likewise, with O_NONBLOCK: once the answers are read, read(2)
                // fails with EAGAIN
  Closed,       // no descriptor at all
  Directory,    // a descriptor that read(2) refuses
  DevNull,      // /dev/null, which ends at once and is no terminal
  File,         // a file that holds the answers, its offset shared with the test
};

// Where the program's standard output goes.
enum class Output {
  Captured,
  Closed,
  Full,            // /dev/full
  HungUpTerminal,  // a terminal whose other side has gone
};

// What the program is started with beyond its standard streams.
struct Invocation {
  std::vector<std::string> args;
  std::vector<std::string> settings;           // "NAME=value", added to the environment
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, value) before exec
  std::vector<int> ignoredSignals;             // ignored from the start, as exec keeps them
};

struct Outcome {
  std::string out;
  std::string err;
  int exitStatus = -1;  // 128 + the signal's number when a signal ended it
  std::string unread;   // what the program left of an Input::File for the next reader
};

// Runs the program to its end. A run that has not ended after a few seconds
// is killed and counted as a failure of the test.
Outcome runWith(const std::string& answers, Output output = Output::Captured,
                Input input = Input::Piped, const Invocation& invocation = {});

// Whether this system refuses to map more than RLIMIT_AS allows; some accept
// the limit and ignore it.
bool addressSpaceLimitEnforced(rlim_t limit);

// Where the answers of a run on a terminal come from.
enum class Keyboard {
  ThisTerminal,   // typed at the terminal that shows the dialogue, which echoes them
  OtherTerminal,  // typed at another terminal, while the dialogue shows on this one
  // Typed at another terminal, the program's controlling one, while the
  // dialogue shows on this one.
  ControllingTerminal,
  Pipe,  // a pipe, while the dialogue shows on the terminal
};

// How one of the program's standard streams is opened on a terminal run.
enum class Opened {
  AsGiven,    // the keyboard for standard input, the screen for the others
  DevTty,     // /dev/tty, the screen being the program's controlling terminal
  File,       // a file, which the outcome holds
  ReadOnly,   // the screen, opened for reading only
  WriteOnly,  // the screen, opened for writing only
  // The screen, opened for writing with O_NONBLOCK: while its output is
  // stopped, a write fails with EAGAIN instead of waiting.
  NonBlocking,
};

// How a terminal run differs from answers typed at the terminal that shows
// the dialogue, each once its question shows there. Each call returns the
// set-up with one more difference.
struct TerminalSetup {
  Keyboard keyboard = Keyboard::ThisTerminal;
  Opened input = Opened::AsGiven;
  Opened output = Opened::AsGiven;
  Opened errors = Opened::AsGiven;
  // The screen's terminal mode, by stty's names; the defaults as stty sane
  // leaves a terminal.
  bool echo = true;
  bool newlinesEchoed = false;            // echonl
  bool controlsEchoedAsCarets = true;     // echoctl
  bool carriageReturnsTranslated = true;  // icrnl
  bool linesHandedOver = true;            // icanon
  unsigned char leastRead = 1;            // min, outside canonical mode
  unsigned char readTenths = 0;           // time, likewise
  std::optional<char> lineEnd;            // eol
  std::optional<std::size_t> echoSwitchAt;
  const char* typedAhead = "";  // a literal: a set-up is plain data, cheap to copy
  bool hangUp = false;
  std::optional<std::size_t> stopAt;

  [[nodiscard]] TerminalSetup typedOn(Keyboard where) const;
  [[nodiscard]] TerminalSetup inputOpened(Opened how) const;
  [[nodiscard]] TerminalSetup outputOpened(Opened how) const;
  [[nodiscard]] TerminalSetup errorsOpened(Opened how) const;
  // The screen does not echo what is typed, as after stty -echo.
  [[nodiscard]] TerminalSetup echoOff() const;
  // It echoes each Enter alone, as after stty -echo echonl.
  [[nodiscard]] TerminalSetup echoOnlyNewlines() const;
  // It echoes control characters as they are, not as ^X: stty -echoctl.
  [[nodiscard]] TerminalSetup controlsEchoedRaw() const;
  // Enter's carriage return is handed over as it is, and so ends no line:
  // stty -icrnl.
  [[nodiscard]] TerminalSetup carriageReturnsKept() const;
  // The terminal hands over each character once typed, not whole lines:
  // stty -icanon min 1 time 0.
  [[nodiscard]] TerminalSetup charactersHandedOverAsTyped() const;
  // Handed over as typed, but no fewer than least at a time until none has
  // come for that many tenths of a second: stty -icanon min LEAST time TENTHS.
  [[nodiscard]] TerminalSetup charactersHandedOverInGroups(unsigned char least,
                                                           unsigned char tenths) const;
  // The character ends a line as Enter does, and is echoed as itself:
  // stty eol.
  [[nodiscard]] TerminalSetup linesAlsoEndedBy(char character) const;
  // Once the question of that number (from 0) shows, and before its answer
  // is typed, the screen's echo is switched off where it was on, or on
  // where it was off, as stty does from another shell.
  [[nodiscard]] TerminalSetup echoSwitchedAt(std::size_t question) const;
  // Typed at the screen before the program starts, and so echoed first.
  [[nodiscard]] TerminalSetup typedBeforeTheStart(const char* text) const;
  // The screen's terminal hangs up before the last answer.
  [[nodiscard]] TerminalSetup hangsUpBeforeLastAnswer() const;
  // Once the question of that number (from 0) shows, the screen's output is
  // stopped, as Ctrl-S stops it. The answers from there on are typed
  // unseen, each once the program waits to write (to standard output, or
  // to standard error where standard output does not wait), and once it
  // waits after the last one, the output starts again, as Ctrl-Q starts
  // it. The program is paused meanwhile, so that the echoes held back are
  // out first, as a user typing Ctrl-Q sees them.
  [[nodiscard]] TerminalSetup outputStoppedAt(std::size_t question) const;
};

struct TerminalOutcome {
  std::string screen;  // with the terminal's \r\n as \n
  // Where the output was stopped: the size of the write that the program
  // waited in as the output started again.
  std::optional<std::size_t> heldBackWrite;
  std::string outFile;  // what went to standard output's file, if it had one
  std::string errFile;  // likewise for standard error
  int exitStatus = -1;
};

// Runs the program with its standard streams on a terminal that echoes what
// is typed, as a user's does, unless the set-up says otherwise.
TerminalOutcome runOnTerminal(const std::vector<std::string>& answers,
                              const TerminalSetup& setup = {});

// The program's standard input and output, and the test's ends of them.
struct Connection {
  Descriptor programIn;
  Descriptor programOut;  // empty when it is programIn
  Descriptor testReads;
  Descriptor testWrites;  // empty when it is testReads
  [[nodiscard]] int reads() const { return testReads.get(); }
  [[nodiscard]] int writes() const { return testWrites ? testWrites.get() : testReads.get(); }
};

enum class Console { Pipe, Terminal };

// A pipe each way, or a pseudo-terminal that does not echo. Empty when it
// cannot be made.
Connection connect(Console console);

// Starts the program on the connection, with standard error thrown away, and
// hands the program's ends over to it.
Child startOn(Connection& connection);

// Reads from source into seen until seen holds needle at or after from, the
// output ends, or the program stays quiet as long as a whole run may take.
// Returns where needle ends, or npos.
std::size_t readUntil(int source, std::string& seen, std::size_t from, const std::string& needle);

#endif  // SPANWRIGHT_TESTS_RUN_PROGRAM_H

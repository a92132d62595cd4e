#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

// Exit statuses of our own, as a shell reports them.
constexpr int childCannotLimit = 125;
constexpr int childCannotRedirect = 126;
constexpr int childCannotExec = 127;
constexpr int killedBySignal = 128;

// Long enough for any machine; only a program that waits for an answer it
// should not wait for runs into it.
constexpr std::chrono::seconds timeAllowed{10};
constexpr std::chrono::milliseconds pollInterval{5};

// Waits until the condition holds, failing the test with what was awaited
// if it never does while a whole run may take.
template <typename Condition>
void awaitState(const Condition& holds, const std::string& awaited) {
  const auto deadline = std::chrono::steady_clock::now() + timeAllowed;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "never seen: " << awaited;
      return;
    }
    std::this_thread::sleep_for(pollInterval);
  }
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Fails the test, saying why, unless the call that gave result succeeded.
bool succeeded(int result, const std::string& what) {
  if (result < 0) {
    ADD_FAILURE() << systemError(what);
    return false;
  }
  return true;
}

// Takes a new descriptor, which no program inherits but through dup2.
Descriptor owned(int descriptor, const std::string& what) {
  Descriptor owner(descriptor);
  if (succeeded(descriptor, what)) {
    succeeded(fcntl(descriptor, F_SETFD, FD_CLOEXEC), what + ", FD_CLOEXEC");
  }
  return owner;
}

std::string programPath() {
  const char* chosen = std::getenv("SPANWRIGHT_PROGRAM");
  return chosen != nullptr ? chosen : SPANWRIGHT_BUILT_PROGRAM;
}

std::string emulatorPath() {
  const char* emulator = std::getenv("SPANWRIGHT_EMULATOR");
  return emulator != nullptr ? emulator : "";
}

bool runsUnderWine() {
  return std::filesystem::path(emulatorPath()).filename().string().rfind("wine", 0) == 0;
}

// Text with each \r\n as \n. A lone \n fails the test when the program
// must end its lines in \r\n.
std::string withUnixLineEnds(const std::string& text, bool crlfRequired) {
  std::string converted;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool crlf = text.compare(at, 2, "\r\n") == 0;
    if (crlfRequired && !crlf && text[at] == '\n') {
      ADD_FAILURE() << "a line ends in \\n without \\r at byte " << at << " of: " << text;
    }
    if (crlf) {
      ++at;
    }
    converted += text[at];
  }
  return converted;
}

struct Pipe {
  Descriptor readEnd;
  Descriptor writeEnd;
};

Pipe makePipe() {
  std::array<int, 2> ends{-1, -1};
  if (!succeeded(pipe(ends.data()), "pipe")) {
    return {};
  }
  return {owned(ends[0], "pipe"), owned(ends[1], "pipe")};
}

// A file of no name, gone once closed.
Descriptor temporaryFile() {
  std::string path = (std::filesystem::temp_directory_path() / "spanwright-test-XXXXXX").string();
  Descriptor file = owned(mkstemp(path.data()), "mkstemp " + path);
  if (file) {
    succeeded(unlink(path.c_str()), "unlink " + path);
  }
  return file;
}

bool writeAll(int target, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(target, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A pseudo-terminal: the side the program gets, and the other side, which
// stands for the user and the screen. Empty when it cannot be made.
struct Terminal {
  Descriptor programSide;
  Descriptor userSide;
  std::string path;  // of the program's side
};

enum class Echo { Off, On };

// Changes a terminal's mode from what it is, failing the test, saying why,
// where that cannot be done. In force once it returns.
template <typename Change>
bool changeMode(int terminal, const Change& change) {
  termios mode{};
  if (!succeeded(tcgetattr(terminal, &mode), "tcgetattr")) {
    return false;
  }
  change(mode);
  return succeeded(tcsetattr(terminal, TCSANOW, &mode), "tcsetattr");
}

Terminal openTerminal(Echo echo) {
  Terminal terminal;
  Descriptor master = owned(posix_openpt(O_RDWR | O_NOCTTY), "posix_openpt");
  if (!master || !succeeded(grantpt(master.get()), "grantpt") ||
      !succeeded(unlockpt(master.get()), "unlockpt")) {
    return {};
  }
  const char* path = ptsname(master.get());
  if (path == nullptr) {
    ADD_FAILURE() << systemError("ptsname");
    return {};
  }
  Descriptor slave = owned(open(path, O_RDWR | O_NOCTTY), std::string("open ") + path);
  const auto echoAsAsked = [echo](termios& mode) {
    if (echo == Echo::Off) {
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // read back only what the program writes
    }
  };
  if (!slave || !changeMode(slave.get(), echoAsAsked)) {
    return {};
  }
  terminal.programSide = std::move(slave);
  terminal.userSide = std::move(master);
  terminal.path = path;
  return terminal;
}

// Pointers to the strings, ended by a null pointer, as exec takes them.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& string : strings) {
    pointers.push_back(string.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The environment of the tests, with each setting in place of any of its name.
std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    for (const std::string& setting : settings) {
      const std::string name = setting.substr(0, setting.find('=') + 1);
      replaced = replaced || variable.rfind(name, 0) == 0;
    }
    if (!replaced) {
      environment.push_back(variable);
    }
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// A stream that the program opens as /dev/tty.
constexpr int devTty = -2;

// The program's standard streams; a negative one is closed, but for devTty.
struct ProgramStreams {
  int input;
  int output;
  int errors;
  int controllingTerminal = -1;  // made the program's own, in a session of its own
};

// Signals that a run may have inherited as ignored, or blocked, from whatever
// started the tests; each child starts with them at their defaults.
constexpr std::array<int, 12> resetSignals = {SIGHUP,
                                              SIGINT,
                                              SIGQUIT,
                                              SIGPIPE,
                                              SIGALRM,
                                              SIGTERM,
                                              SIGCHLD,
                                              SIGTSTP,
                                              SIGTTIN,
                                              SIGTTOU,
                                              SIGXFSZ,
                                              SIGXCPU};

// The tests' own process, set up once before any test: SIGCHLD at its
// default, as ignored it would have children reaped unseen, their exit
// statuses lost and their process IDs free for a stranger's process; and
// SIGPIPE ignored, so that answers for a program that never started fail
// their test with EPIPE instead of ending the tests.
class TestProcess : public testing::Environment {
 public:
  void SetUp() override {
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
  }
};

[[maybe_unused]] const testing::Environment* const testProcess =
    testing::AddGlobalTestEnvironment(new TestProcess);  // GoogleTest owns it

// fork(2). Returns the child's ID in the parent, 0 in the child, or a
// negative number, having failed the test.
pid_t forkChild() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int signal : resetSignals) {
      std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  succeeded(pid, "fork");
  return pid;
}

// The program's side of the fork: only what is safe between fork and exec.
[[noreturn]] void execInChild(const std::array<Descriptor, 4>& sources,
                              const std::array<int, 4>& wanted, const Invocation& invocation,
                              std::vector<char*>& argv, std::vector<char*>& envp) {
  const Descriptor& terminal = sources[3];
  // TIOCSCTTY is not POSIX, but Linux and the BSDs have it.
  if (terminal && (setsid() < 0 || ioctl(terminal.get(), TIOCSCTTY, 0) < 0)) {
    _exit(childCannotRedirect);
  }
  for (int stream = 0; stream < 3; ++stream) {
    const auto target = static_cast<std::size_t>(stream);
    const int source =
        wanted[target] == devTty ? open("/dev/tty", O_RDWR | O_CLOEXEC) : sources[target].get();
    if (source < 0 && wanted[target] != devTty) {
      close(stream);
    } else if (source < 0 || dup2(source, stream) < 0) {
      _exit(childCannotRedirect);
    }
  }
  for (const auto& [resource, value] : invocation.limits) {
    const rlimit limit{value, value};
    if (setrlimit(resource, &limit) != 0) {
      _exit(childCannotLimit);
    }
  }
  for (const int signal : invocation.ignoredSignals) {
    std::signal(signal, SIG_IGN);
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(childCannotExec);
}

// Starts the program. Everything the child needs is made before the fork,
// so that between fork and exec it only redirects, sets limits and execs.
Child startProgram(ProgramStreams streams, const Invocation& invocation = {}) {
  std::vector<std::string> command;
  if (!emulatorPath().empty()) {
    command.push_back(emulatorPath());
  }
  command.push_back(programPath());
  command.insert(command.end(), invocation.args.begin(), invocation.args.end());
  std::vector<char*> argv = pointersTo(command);
  std::vector<std::string> environment = environmentWith(invocation.settings);
  std::vector<char*> envp = pointersTo(environment);

  // Copies above the standard streams, so that no redirection overwrites a
  // stream that a later one is copied from.
  std::array<Descriptor, 4> sources;
  const std::array<int, 4> wanted = {
      streams.input, streams.output, streams.errors, streams.controllingTerminal};
  for (std::size_t target = 0; target < sources.size(); ++target) {
    if (wanted[target] >= 0) {
      sources[target] = owned(fcntl(wanted[target], F_DUPFD_CLOEXEC, 3), "fcntl F_DUPFD_CLOEXEC");
      if (!sources[target]) {
        return {};
      }
    }
  }

  const pid_t pid = forkChild();
  if (pid == 0) {
    execInChild(sources, wanted, invocation, argv, envp);
  }
  return Child(pid);
}

// Writes text into a pipe from a child of its own, so that answers of any
// size go in while the program reads them.
Child feed(Pipe& pipe, const std::string& text) {
  const pid_t pid = forkChild();
  if (pid == 0) {
    close(pipe.readEnd.get());      // so that a program that stops reading ends the feed
    std::signal(SIGPIPE, SIG_IGN);  // quietly, with EPIPE
    writeAll(pipe.writeEnd.get(), text);
    _exit(0);
  }
  return Child(pid);
}

// Adds what source has to seen, once it has something. False at the end of
// the output, or when the program stays quiet as long as a whole run may take.
bool readMore(int source, std::string& seen) {
  pollfd ready{source, POLLIN, 0};
  const auto quietMillis = std::chrono::duration_cast<std::chrono::milliseconds>(timeAllowed);
  if (poll(&ready, 1, static_cast<int>(quietMillis.count())) <= 0) {
    return false;
  }
  constexpr std::size_t chunk = 512;
  std::array<char, chunk> buffer{};
  const ssize_t got = read(source, buffer.data(), buffer.size());
  if (got <= 0) {  // a terminal whose other side has gone answers EIO
    return false;
  }
  seen.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

void readToEnd(int source, std::string& seen) {
  while (readMore(source, seen)) {
  }
}

// All that a file holds, from its start.
std::string readAll(const Descriptor& file) {
  std::string text;
  if (succeeded(static_cast<int>(lseek(file.get(), 0, SEEK_SET)), "lseek")) {
    readToEnd(file.get(), text);
  }
  return text;
}

// What the program wrote to a file of ours, with its lines as on POSIX.
std::string writtenTo(const Descriptor& file) {
  return withUnixLineEnds(readAll(file), runsUnderWine());
}

// The program's standard input, and what the tests hold of it.
struct ProgramInput {
  Pipe pipe;
  Child feeder;
  Descriptor file;  // the answers' file, the directory, or /dev/null
  int descriptor = -1;
};

ProgramInput inputOf(Input input, const std::string& answers) {
  ProgramInput programInput;
  switch (input) {
    case Input::Closed:
      return programInput;
    case Input::Directory:
      programInput.file = owned(open("/", O_RDONLY | O_DIRECTORY), "open /");
      programInput.descriptor = programInput.file.get();
      return programInput;
    case Input::DevNull:
      programInput.file = owned(open("/dev/null", O_RDONLY), "open /dev/null");
      programInput.descriptor = programInput.file.get();
      return programInput;
    case Input::File:
      programInput.file = temporaryFile();
      if (!writeAll(programInput.file.get(), answers) ||
          !succeeded(static_cast<int>(lseek(programInput.file.get(), 0, SEEK_SET)), "lseek")) {
        ADD_FAILURE() << "cannot write the answers to a file";
      }
      programInput.descriptor = programInput.file.get();
      return programInput;
    case Input::Piped:
    case Input::StaysOpen:
    case Input::NonBlocking:
      break;
  }
  programInput.pipe = makePipe();
  programInput.descriptor = programInput.pipe.readEnd.get();
  if (input == Input::Piped) {
    programInput.feeder = feed(programInput.pipe, answers);
    programInput.pipe.writeEnd.reset();
    return programInput;
  }
  // Small enough to fit the pipe at once.
  if (!writeAll(programInput.pipe.writeEnd.get(), answers) ||
      (input == Input::NonBlocking &&
       !succeeded(fcntl(programInput.descriptor, F_SETFL, O_NONBLOCK), "fcntl O_NONBLOCK"))) {
    ADD_FAILURE() << "cannot write the answers to a pipe";
  }
  return programInput;
}

}  // namespace

void Descriptor::reset(int descriptor) {
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = descriptor;
}

// Why this system cannot make a pseudo-terminal, or nothing when it can.
std::optional<std::string> noTerminals() {
  const Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
  if (!master) {
    return "needs pseudo-terminals, which this system cannot make: " + systemError("posix_openpt");
  }
  return std::nullopt;
}

std::optional<std::string> unavailable(Needs needs) {
  const bool posix = needs == Needs::Posix || needs == Needs::Terminal || needs == Needs::WaitSeen;
  if (posix && runsUnderWine()) {
    return "needs POSIX, which the program does not have under Wine";
  }
  if (needs == Needs::Terminal || needs == Needs::WaitSeen) {
    if (auto why = noTerminals()) {
      return why;
    }
  }
  if (needs == Needs::WaitSeen && !std::ifstream("/proc/self/syscall")) {
    return "needs /proc/PID/syscall, as on Linux, to see what the program waits on";
  }
  return std::nullopt;
}

bool addressSpaceLimitEnforced(rlim_t limit) {
  rlimit saved{};
  if (!succeeded(getrlimit(RLIMIT_AS, &saved), "getrlimit")) {
    return false;
  }
  const rlimit lowered{limit, saved.rlim_max};
  if (!succeeded(setrlimit(RLIMIT_AS, &lowered), "setrlimit")) {
    return false;
  }
  // A mapping of the whole limit, in a process that already maps something,
  // cannot fit; being a system call, no optimiser can leave it out.
  void* mapping = mmap(nullptr, limit, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  succeeded(setrlimit(RLIMIT_AS, &saved), "setrlimit");
  if (mapping == MAP_FAILED) {
    return true;
  }
  munmap(mapping, limit);
  return false;
}

int Child::killAndReap() {
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

void Child::stop() {
  if (pid_ > 0) {
    killAndReap();
  }
}

int Child::waitForExit() {
  if (pid_ <= 0) {
    ADD_FAILURE() << "nothing to wait for: the child was never started";
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeAllowed;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      // Not ours to wait for, so not ours to signal either.
      ADD_FAILURE() << systemError("waitpid for the child");
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program, or the writer of its answers, was still running after "
                    << timeAllowed.count() << " s";
      status = killAndReap();
      break;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : killedBySignal + WTERMSIG(status);
}

namespace {

// The first three arguments of the system call that the process waits in,
// as /proc/PID/syscall shows them after the call's number, in hexadecimal;
// it shows "running" while the process runs. The number differs between
// 32-bit and 64-bit programs, so only arguments are looked at: read(2) and
// write(2) take the descriptor, the buffer and its size.
std::optional<std::array<unsigned long long, 3>> callArguments(pid_t pid) {
  if (pid <= 0) {
    return std::nullopt;
  }
  std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::array<unsigned long long, 3> arguments{};
  if (!(calls >> number >> std::hex >> arguments[0] >> arguments[1] >> arguments[2])) {
    return std::nullopt;
  }
  return arguments;
}

}  // namespace

bool Child::waitsOn(int descriptor) const {
  const auto arguments = callArguments(pid_);
  return arguments && (*arguments)[0] == static_cast<unsigned long long>(descriptor);
}

std::optional<std::size_t> Child::writeWaitedOn(int descriptor) const {
  if (!waitsOn(descriptor)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>((*callArguments(pid_))[2]);
}

void Child::pause() const {
  if (pid_ <= 0 || !succeeded(kill(pid_, SIGSTOP), "kill SIGSTOP")) {
    return;
  }
  // The state follows the command's name, which ends in the last ')'.
  const auto stopped = [&] {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(status)), {});
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") T") == 0;
  };
  awaitState(stopped, "the program stopped by SIGSTOP");
}

void Child::resume() const {
  if (pid_ > 0) {
    succeeded(kill(pid_, SIGCONT), "kill SIGCONT");
  }
}

Outcome runWith(const std::string& answers, Output output, Input input,
                const Invocation& invocation) {
  ProgramInput programInput = inputOf(input, answers);
  const Descriptor outFile = temporaryFile();
  const Descriptor errFile = temporaryFile();
  Descriptor devFull;
  if (output == Output::Full) {
    devFull = owned(open("/dev/full", O_WRONLY), "open /dev/full");
  }
  Terminal hungUp;
  if (output == Output::HungUpTerminal) {
    hungUp = openTerminal(Echo::Off);
    hungUp.userSide.reset();
  }

  const int outFd = output == Output::Closed           ? -1
                    : output == Output::Full           ? devFull.get()
                    : output == Output::HungUpTerminal ? hungUp.programSide.get()
                                                       : outFile.get();
  Outcome run;
  run.exitStatus =
      startProgram({programInput.descriptor, outFd, errFile.get()}, invocation).waitForExit();
  programInput.pipe.readEnd.reset();
  if (input == Input::Piped) {
    programInput.feeder.waitForExit();
  }
  run.out = writtenTo(outFile);
  run.err = writtenTo(errFile);
  if (input == Input::File) {
    // From the offset the program left, as the next command would read it.
    readToEnd(programInput.file.get(), run.unread);
  }
  return run;
}

namespace {

// The program's streams on a terminal run, and what the tests hold of them.
struct TerminalStreams {
  ProgramStreams streams{-1, -1, -1};
  std::vector<Descriptor> held;  // until the program has its own copies
  Descriptor outFile;
  Descriptor errFile;
  bool complete = true;
};

TerminalStreams openStreams(const TerminalSetup& setup, const Terminal& screen, int keyboard) {
  TerminalStreams opened;
  opened.held.reserve(3);
  const auto descriptorFor = [&](Opened how, int asGiven, Descriptor& file) {
    switch (how) {
      case Opened::AsGiven:
        return asGiven;
      case Opened::DevTty:
        opened.streams.controllingTerminal = screen.programSide.get();
        return devTty;
      case Opened::File:
        file = temporaryFile();
        return file.get();
      case Opened::ReadOnly:
      case Opened::WriteOnly:
      case Opened::NonBlocking:
        const int mode = how == Opened::ReadOnly    ? O_RDONLY
                         : how == Opened::WriteOnly ? O_WRONLY
                                                    : O_WRONLY | O_NONBLOCK;
        opened.held.push_back(
            owned(open(screen.path.c_str(), mode | O_NOCTTY), "open " + screen.path));
        return opened.held.back().get();
    }
    return -1;
  };
  Descriptor noFile;
  opened.streams.input = descriptorFor(setup.input, keyboard, noFile);
  opened.streams.output = descriptorFor(setup.output, screen.programSide.get(), opened.outFile);
  opened.streams.errors = descriptorFor(setup.errors, screen.programSide.get(), opened.errFile);
  for (const Descriptor& descriptor : opened.held) {
    opened.complete = opened.complete && descriptor;
  }
  opened.complete = opened.complete && (setup.output != Opened::File || opened.outFile) &&
                    (setup.errors != Opened::File || opened.errFile);
  return opened;
}

// What the screen shows of text typed at it: a line that Enter's carriage
// return (under ICRNL) or Ctrl-J ends, ends in \r\n.
std::string echoOf(const std::string& typed, const TerminalSetup& setup) {
  std::string echo;
  for (const char character : typed) {
    const bool endsLine =
        character == '\n' || (character == '\r' && setup.carriageReturnsTranslated);
    echo += endsLine ? "\r\n" : std::string(1, character);
  }
  return echo;
}

// Stops the terminal's output as Ctrl-S does, for every writer at once, and
// before it returns. Returns the terminal as opened to start it again.
Descriptor stopOutput(const std::string& path) {
  Descriptor terminal = owned(open(path.c_str(), O_RDWR | O_NOCTTY), "open " + path);
  if (terminal && !succeeded(tcflow(terminal.get(), TCOOFF), "tcflow TCOOFF")) {
    terminal.reset();
  }
  return terminal;
}

// The screen's mode as the set-up has it, each setting made whatever the
// terminal had. ECHOCTL is not POSIX, but Linux, the BSDs and macOS have it,
// and echo a control character as ^X by default.
void setUpMode(termios& mode, const TerminalSetup& setup) {
  const auto set = [](tcflag_t& flags, tcflag_t flag, bool wanted) {
    flags = wanted ? flags | flag : flags & ~flag;
  };
  set(mode.c_lflag, ECHO, setup.echo);
  set(mode.c_lflag, ECHONL, setup.newlinesEchoed);
  set(mode.c_lflag, ECHOCTL, setup.controlsEchoedAsCarets);
  set(mode.c_iflag, ICRNL, setup.carriageReturnsTranslated);
  set(mode.c_lflag, ICANON, setup.linesHandedOver);
  if (!setup.linesHandedOver) {
    mode.c_cc[VMIN] = setup.leastRead;
    mode.c_cc[VTIME] = setup.readTenths;
  }
  if (setup.lineEnd) {
    mode.c_cc[VEOL] = static_cast<cc_t>(*setup.lineEnd);
  }
}

// Typed while output runs, Ctrl-Q lets out the echoes that a stopped output
// held back, which tcflow's TCOON leaves waiting for the next write.
constexpr const char* ctrlQ = "\x11";

// A terminal run's answers, typed as its set-up says.
class Typist {
 public:
  Typist(const TerminalSetup& setup, const std::string& screenPath, int keys, const Child& program)
      : setup(setup),
        screenPath(screenPath),
        keys(keys),
        program(program),
        readsSeen(!unavailable(Needs::WaitSeen)) {}

  // Types each answer once its question shows on the screen and the program
  // waits to read it; where the questions do not show there, all at once,
  // once the program first waits to read.
  // Returns, where the output was stopped, the size of the write that the
  // program waited in as it started again.
  std::optional<std::size_t> typeAnswers(const std::vector<std::string>& answers,
                                         Descriptor& userSide, std::string& shown) {
    const bool questionsShow = setup.output == Opened::AsGiven || setup.output == Opened::DevTty ||
                               setup.output == Opened::NonBlocking;
    std::size_t asked = 0;
    Descriptor stopped;
    for (std::size_t answer = 0; answer < answers.size(); ++answer) {
      if (stopped) {
        awaitWaitingToWrite();
      } else if (questionsShow) {
        asked = readUntil(userSide.get(), shown, asked, "? ");
        if (asked == std::string::npos) {
          return std::nullopt;
        }
        awaitWaitingToRead();
        if (setup.stopAt == answer) {
          stopped = stopOutput(screenPath);
        }
      } else if (answer == 0) {
        awaitWaitingToRead();
      }
      if (setup.echoSwitchAt == answer) {
        switchEcho();
      }
      if (setup.hangUp && answer + 1 == answers.size()) {
        userSide.reset();
      }
      if (!type(keys, answers[answer])) {
        return std::nullopt;
      }
    }
    std::optional<std::size_t> heldBack;
    if (stopped) {
      awaitWaitingToWrite();
      heldBack = program.writeWaitedOn(waitedOn());
      program.pause();
      succeeded(tcflow(stopped.get(), TCOON), "tcflow TCOON");
      stopped.reset();  // else the screen would never hang up
      type(userSide.get(), ctrlQ);
      if (setup.keyboard == Keyboard::ThisTerminal) {
        readUntil(userSide.get(), shown, asked, echoOf(answers.back(), setup));
      }
      program.resume();
    }
    return heldBack;
  }

 private:
  static bool type(int target, const std::string& text) {
    if (!writeAll(target, text)) {
      ADD_FAILURE() << "cannot type " << text;
      return false;
    }
    return true;
  }

  // Typed before the program has looked at what waits, an answer would count
  // as typed ahead: no one types as fast as a test, but a program can be
  // that slow to look.
  void awaitWaitingToRead() {
    if (readsSeen) {
      awaitState([&] { return program.waitsOn(STDIN_FILENO); },
                 "the program waiting to read an answer");
    }
  }

  // From another opening of the screen, as stty in another shell does it.
  void switchEcho() {
    const Descriptor screen =
        owned(open(screenPath.c_str(), O_RDWR | O_NOCTTY), "open " + screenPath);
    if (screen) {
      changeMode(screen.get(), [](termios& mode) { mode.c_lflag ^= static_cast<tcflag_t>(ECHO); });
    }
  }

  // Standard output, or standard error where standard output does not wait.
  [[nodiscard]] int waitedOn() const {
    return setup.output == Opened::NonBlocking ? STDERR_FILENO : STDOUT_FILENO;
  }

  void awaitWaitingToWrite() {
    const int stream = waitedOn();
    awaitState([&] { return program.waitsOn(stream); },
               "the program waiting to write to descriptor " + std::to_string(stream));
  }

  const TerminalSetup& setup;
  const std::string& screenPath;
  int keys;
  const Child& program;
  bool readsSeen;  // where it cannot be, each answer is typed once its question shows
};

}  // namespace

namespace {

// The set-up with one field changed.
template <typename Field, typename Value>
TerminalSetup with(TerminalSetup setup, Field TerminalSetup::*field, Value value) {
  setup.*field = std::move(value);
  return setup;
}

}  // namespace

TerminalSetup TerminalSetup::typedOn(Keyboard where) const {
  return with(*this, &TerminalSetup::keyboard, where);
}

TerminalSetup TerminalSetup::inputOpened(Opened how) const {
  return with(*this, &TerminalSetup::input, how);
}

TerminalSetup TerminalSetup::outputOpened(Opened how) const {
  return with(*this, &TerminalSetup::output, how);
}

TerminalSetup TerminalSetup::errorsOpened(Opened how) const {
  return with(*this, &TerminalSetup::errors, how);
}

TerminalSetup TerminalSetup::echoOff() const { return with(*this, &TerminalSetup::echo, false); }

TerminalSetup TerminalSetup::echoOnlyNewlines() const {
  return with(echoOff(), &TerminalSetup::newlinesEchoed, true);
}

TerminalSetup TerminalSetup::controlsEchoedRaw() const {
  return with(*this, &TerminalSetup::controlsEchoedAsCarets, false);
}

TerminalSetup TerminalSetup::carriageReturnsKept() const {
  return with(*this, &TerminalSetup::carriageReturnsTranslated, false);
}

TerminalSetup TerminalSetup::charactersHandedOverAsTyped() const {
  return with(*this, &TerminalSetup::linesHandedOver, false);
}

TerminalSetup TerminalSetup::charactersHandedOverInGroups(unsigned char least,
                                                          unsigned char tenths) const {
  return with(with(charactersHandedOverAsTyped(), &TerminalSetup::leastRead, least),
              &TerminalSetup::readTenths,
              tenths);
}

TerminalSetup TerminalSetup::linesAlsoEndedBy(char character) const {
  return with(*this, &TerminalSetup::lineEnd, character);
}

TerminalSetup TerminalSetup::echoSwitchedAt(std::size_t question) const {
  return with(*this, &TerminalSetup::echoSwitchAt, question);
}

TerminalSetup TerminalSetup::typedBeforeTheStart(const char* text) const {
  return with(*this, &TerminalSetup::typedAhead, text);
}

TerminalSetup TerminalSetup::hangsUpBeforeLastAnswer() const {
  return with(*this, &TerminalSetup::hangUp, true);
}

TerminalSetup TerminalSetup::outputStoppedAt(std::size_t question) const {
  return with(*this, &TerminalSetup::stopAt, question);
}

TerminalOutcome runOnTerminal(const std::vector<std::string>& answers, const TerminalSetup& setup) {
  Terminal screen = openTerminal(Echo::On);
  if (screen.programSide &&
      !changeMode(screen.programSide.get(), [&](termios& mode) { setUpMode(mode, setup); })) {
    return {};
  }
  Terminal otherTerminal;
  Pipe answerPipe;
  int keyboard = screen.programSide.get();
  int keys = screen.userSide.get();
  if (setup.keyboard == Keyboard::OtherTerminal ||
      setup.keyboard == Keyboard::ControllingTerminal) {
    otherTerminal = openTerminal(Echo::On);
    keyboard = otherTerminal.programSide.get();
    keys = otherTerminal.userSide.get();
  } else if (setup.keyboard == Keyboard::Pipe) {
    answerPipe = makePipe();
    keyboard = answerPipe.readEnd.get();
    keys = answerPipe.writeEnd.get();
  }
  if (!screen.userSide || keyboard < 0 || keys < 0) {
    return {};
  }

  TerminalStreams opened = openStreams(setup, screen, keyboard);
  if (!opened.complete) {
    return {};
  }
  if (setup.keyboard == Keyboard::ControllingTerminal) {
    opened.streams.controllingTerminal = keyboard;
  }
  std::string shown;
  // Echoed before the program starts, so that the echo comes before the
  // greeting on every run.
  if (*setup.typedAhead != '\0' && writeAll(keys, setup.typedAhead)) {
    readUntil(screen.userSide.get(), shown, 0, echoOf(setup.typedAhead, setup));
  }
  Child program = startProgram(opened.streams);
  // From here on only the program holds its sides, so that the terminal
  // hangs up and the pipe ends when it is done with them.
  screen.programSide.reset();
  otherTerminal.programSide.reset();
  answerPipe.readEnd.reset();
  opened.held.clear();

  TerminalOutcome run;
  run.heldBackWrite =
      Typist(setup, screen.path, keys, program).typeAnswers(answers, screen.userSide, shown);
  answerPipe.writeEnd.reset();
  if (screen.userSide) {
    readToEnd(screen.userSide.get(), shown);
  }
  run.exitStatus = program.waitForExit();
  run.screen = withUnixLineEnds(shown, false);
  if (opened.outFile) {
    run.outFile = writtenTo(opened.outFile);
  }
  if (opened.errFile) {
    run.errFile = writtenTo(opened.errFile);
  }
  return run;
}

Connection connect(Console console) {
  Connection connection;
  if (console == Console::Pipe) {
    Pipe toProgram = makePipe();
    Pipe fromProgram = makePipe();
    connection.programIn = std::move(toProgram.readEnd);
    connection.programOut = std::move(fromProgram.writeEnd);
    connection.testReads = std::move(fromProgram.readEnd);
    connection.testWrites = std::move(toProgram.writeEnd);
  } else {
    Terminal terminal = openTerminal(Echo::Off);
    connection.programIn = std::move(terminal.programSide);
    connection.testReads = std::move(terminal.userSide);
  }
  return connection;
}

Child startOn(Connection& connection) {
  const Descriptor devNull = owned(open("/dev/null", O_WRONLY), "open /dev/null");
  const int input = connection.programIn.get();
  const int output = connection.programOut ? connection.programOut.get() : input;
  Child program = startProgram({input, output, devNull.get()});
  connection.programIn.reset();
  connection.programOut.reset();
  return program;
}

std::size_t readUntil(int source, std::string& seen, std::size_t from, const std::string& needle) {
  for (;;) {
    const std::size_t found = seen.find(needle, from);
    if (found != std::string::npos) {
      return found + needle.size();
    }
    if (!readMore(source, seen)) {
      return std::string::npos;
    }
  }
}

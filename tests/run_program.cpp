#include "run_program.h"

#include <elf.h>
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
#include <sstream>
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
  termios mode{};
  if (!slave || !succeeded(tcgetattr(slave.get(), &mode), "tcgetattr")) {
    return {};
  }
  if (echo == Echo::Off) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // read back only what the program writes
  }
  if (!succeeded(tcsetattr(slave.get(), TCSANOW, &mode), "tcsetattr")) {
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

// fork(2). In the tests, SIGCHLD is put back to its default first: ignored,
// it would have children reaped unseen, their exit statuses lost and their
// process IDs free for a stranger's process. SIGPIPE is ignored there, so
// that answers for a program that never started fail their test with EPIPE
// instead of ending the tests. Returns the child's ID in the parent, 0 in
// the child, or a negative number, having failed the test.
pid_t forkChild() {
  std::signal(SIGCHLD, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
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

}  // namespace

Child startCommand(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  std::vector<char*> argv = pointersTo(words);
  const Descriptor devNull = owned(open("/dev/null", O_RDWR), "open /dev/null");
  if (!devNull) {
    return {};
  }
  const pid_t pid = forkChild();
  if (pid == 0) {
    for (const int stream : {0, 1, 2}) {
      if (dup2(devNull.get(), stream) < 0) {
        _exit(childCannotRedirect);
      }
    }
    execvp(argv[0], argv.data());
    _exit(childCannotExec);
  }
  return Child(pid);
}

namespace {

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
  Descriptor file;  // the answers' file, or the directory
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
    case Input::File:
      programInput.file = temporaryFile();
      if (!writeAll(programInput.file.get(), answers) ||
          !succeeded(static_cast<int>(lseek(programInput.file.get(), 0, SEEK_SET)), "lseek")) {
        ADD_FAILURE() << "cannot write the answers to a file";
      }
      programInput.descriptor = programInput.file.get();
      return programInput;
    case Input::Piped:
    case Input::Silent:
    case Input::NonBlocking:
      break;
  }
  programInput.pipe = makePipe();
  programInput.descriptor = programInput.pipe.readEnd.get();
  if (input == Input::Piped) {
    programInput.feeder = feed(programInput.pipe, answers);
    programInput.pipe.writeEnd.reset();
  } else if (input == Input::NonBlocking) {
    // Small enough to fit the pipe at once.
    if (!writeAll(programInput.pipe.writeEnd.get(), answers) ||
        !succeeded(fcntl(programInput.descriptor, F_SETFL, O_NONBLOCK), "fcntl O_NONBLOCK")) {
      ADD_FAILURE() << "cannot write the answers to a pipe";
    }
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

std::optional<std::string> unavailable(Needs needs) {
  if (needs == Needs::Posix && runsUnderWine()) {
    return "needs POSIX, which the program does not have under Wine";
  }
  if (needs == Needs::NativeProgram && !emulatorPath().empty()) {
    return "needs the program run directly, not through " + emulatorPath();
  }
  if (needs == Needs::WaitSeen && (runsUnderWine() || !std::ifstream("/proc/self/syscall"))) {
    return "needs /proc/PID/syscall, as on Linux, to see what the program waits on";
  }
  return std::nullopt;
}

namespace {

// Whether an ELF file of the given class has a PT_INTERP program header.
template <typename Header, typename ProgramHeader>
bool namesALoader(std::ifstream& file) {
  Header header{};
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) {
    return false;
  }
  for (unsigned entry = 0; entry < header.e_phnum; ++entry) {
    ProgramHeader program{};
    file.seekg(static_cast<std::streamoff>(header.e_phoff + entry * header.e_phentsize));
    if (!file.read(reinterpret_cast<char*>(&program), sizeof program)) {
      return false;
    }
    if (program.p_type == PT_INTERP) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool programLinkedDynamically() {
  std::ifstream file(programPath(), std::ios::binary);
  std::array<char, EI_NIDENT> ident{};
  if (!file.read(ident.data(), ident.size()) || std::string(ident.data(), SELFMAG) != ELFMAG) {
    return false;
  }
  return ident[EI_CLASS] == ELFCLASS64 ? namesALoader<Elf64_Ehdr, Elf64_Phdr>(file)
                                       : namesALoader<Elf32_Ehdr, Elf32_Phdr>(file);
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
    ADD_FAILURE() << "no program to wait for: it was never started";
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
      ADD_FAILURE() << systemError("waitpid for the program");
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program was still running after " << timeAllowed.count() << " s";
      status = killAndReap();
      break;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : killedBySignal + WTERMSIG(status);
}

bool Child::waitsOn(int descriptor) const {
  // The call's number, then its arguments in hexadecimal; "running" while it
  // runs. The number differs between 32-bit and 64-bit programs, so only the
  // descriptor, the first argument of read(2) and write(2), is looked at.
  if (pid_ <= 0) {
    return false;
  }
  std::ifstream calls("/proc/" + std::to_string(pid_) + "/syscall");
  std::string number;
  std::string firstArgument;
  std::ostringstream expected;
  expected << "0x" << std::hex << descriptor;
  return calls >> number >> firstArgument && firstArgument == expected.str();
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
  Descriptor errorsFile;
  bool complete = true;
};

TerminalStreams openStreams(const TerminalSetup& setup, const Terminal& screen, int keyboard) {
  TerminalStreams opened;
  opened.held.reserve(3);
  const auto descriptorFor = [&](Opened how, int asGiven) {
    switch (how) {
      case Opened::AsGiven:
        return asGiven;
      case Opened::DevTty:
        opened.streams.controllingTerminal = screen.programSide.get();
        return devTty;
      case Opened::File:
        opened.held.push_back(temporaryFile());
        return opened.held.back().get();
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
  opened.streams.input = descriptorFor(setup.input, keyboard);
  opened.streams.output = descriptorFor(setup.output, screen.programSide.get());
  opened.streams.errors = descriptorFor(setup.errors, screen.programSide.get());
  if (setup.errors == Opened::File) {
    opened.errorsFile = owned(fcntl(opened.streams.errors, F_DUPFD_CLOEXEC, 3), "fcntl");
  }
  for (const Descriptor& descriptor : opened.held) {
    opened.complete = opened.complete && descriptor;
  }
  return opened;
}

// Types each answer from first on once its question shows on the screen, or
// all at once where the questions do not show there.
void typeAnswers(const std::vector<std::string>& answers, std::size_t first,
                 const TerminalSetup& setup, Descriptor& screen, int keys, std::string& shown) {
  const bool questionsShow = setup.output == Opened::AsGiven || setup.output == Opened::DevTty ||
                             setup.output == Opened::NonBlocking;
  std::size_t asked = 0;
  for (std::size_t answer = 0; answer < answers.size(); ++answer) {
    if (questionsShow) {
      asked = readUntil(screen.get(), shown, asked, "? ");
      if (asked == std::string::npos) {
        return;
      }
    }
    if (answer < first) {
      continue;  // typed ahead
    }
    if (setup.hangUp == HangUp::BeforeLastAnswer && answer + 1 == answers.size()) {
      screen.reset();
    }
    if (!writeAll(keys, answers[answer])) {
      ADD_FAILURE() << "cannot give the answer " << answers[answer];
      return;
    }
  }
}

// Stops the terminal's output as Ctrl-S does, for every writer at once.
// Returns the terminal as opened to start it again.
Descriptor stopOutput(const std::string& path) {
  Descriptor terminal = owned(open(path.c_str(), O_RDWR | O_NOCTTY), "open " + path);
  if (terminal && !succeeded(tcflow(terminal.get(), TCOOFF), "tcflow TCOOFF")) {
    terminal.reset();
  }
  return terminal;
}

// Starts the output again, as Ctrl-Q does, once the program waits to write
// to standard error; only then has it met the stopped terminal.
void startOutputOnceWaiting(const Child& program, const Descriptor& terminal) {
  const auto deadline = std::chrono::steady_clock::now() + timeAllowed;
  while (!program.waitsOn(STDERR_FILENO)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program never waited to write to standard error";
      break;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  succeeded(tcflow(terminal.get(), TCOON), "tcflow TCOON");
}

}  // namespace

Outcome runOnTerminal(const std::vector<std::string>& answers, const TerminalSetup& setup) {
  Terminal screen = openTerminal(Echo::On);
  Terminal otherTerminal;
  Pipe answerPipe;
  int keyboard = screen.programSide.get();
  int keys = screen.userSide.get();
  if (setup.keyboard == Keyboard::OtherTerminal) {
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
  std::size_t typedAhead = 0;
  if (setup.firstAnswerTypedAhead && !answers.empty() && writeAll(keys, answers[0])) {
    typedAhead = 1;
  }
  Child program = startProgram(opened.streams);
  // From here on only the program holds its sides, so that the terminal
  // hangs up and the pipe ends when it is done with them.
  screen.programSide.reset();
  otherTerminal.programSide.reset();
  answerPipe.readEnd.reset();
  opened.held.clear();

  std::string shown;
  Descriptor stopped;
  if (setup.outputStopped) {
    // The first question, which typeAnswers then finds in shown.
    readUntil(screen.userSide.get(), shown, 0, "? ");
    stopped = stopOutput(screen.path);
  }
  typeAnswers(answers, typedAhead, setup, screen.userSide, keys, shown);
  if (stopped) {
    startOutputOnceWaiting(program, stopped);
    stopped.reset();  // else the screen would never hang up
  }
  answerPipe.writeEnd.reset();
  if (screen.userSide) {
    readToEnd(screen.userSide.get(), shown);
  }
  Outcome run;
  run.exitStatus = program.waitForExit();
  run.out = withUnixLineEnds(shown, false);
  if (opened.errorsFile) {
    run.err = writtenTo(opened.errorsFile);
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

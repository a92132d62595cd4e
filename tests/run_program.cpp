#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Exit statuses of our own, as a shell reports them.
constexpr int childCannotRedirect = 126;
constexpr int childCannotExec = 127;
constexpr int killedBySignal = 128;

// Long enough for any machine; only a program that waits for an answer it
// should not wait for runs into it.
constexpr std::chrono::seconds timeAllowed{10};
constexpr std::chrono::milliseconds pollInterval{5};

// All that a file holds, from its start.
std::string readAll(std::FILE* file) {
  std::string text;
  lseek(fileno(file), 0, SEEK_SET);
  readToEnd(fileno(file), text);
  return text;
}

std::string programPath() {
  const char* chosen = std::getenv("SPANWRIGHT_PROGRAM");
  return chosen != nullptr ? chosen : SPANWRIGHT_BUILT_PROGRAM;
}

bool programWritesCrlf() {
  const char* lineEnd = std::getenv("SPANWRIGHT_LINE_END");
  return lineEnd != nullptr && std::string(lineEnd) == "crlf";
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

// A pipe whose ends the program gets only through dup2.
std::array<int, 2> makePipe() {
  std::array<int, 2> ends{-1, -1};
  if (pipe(ends.data()) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {-1, -1};
  }
  for (const int end : ends) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  return ends;
}

// A pseudo-terminal: the side the program gets, and the other side, which
// stands for the user and the screen. Both are negative when it cannot be made.
struct Terminal {
  int programSide = -1;
  int userSide = -1;
};

Terminal openTerminal(bool echo) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "cannot open a pseudo-terminal";
    return {};
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  tcgetattr(slave, &mode);
  if (!echo) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // read back only what the program writes
  }
  tcsetattr(slave, TCSANOW, &mode);
  return {slave, master};
}

// In the child: makes target a copy of source, or closes it when source is negative.
void redirect(int source, int target) {
  if (source < 0) {
    close(target);
  } else if (dup2(source, target) < 0) {
    _exit(childCannotRedirect);
  }
}

struct ProgramStreams {
  int input;
  int output;
  int errors;
};

pid_t startProgram(ProgramStreams streams, const Invocation& invocation = {}) {
  const std::string path = programPath();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& setting : invocation.settings) {
      putenv(const_cast<char*>(setting.c_str()));
    }
    for (const auto& [resource, value] : invocation.limits) {
      const rlimit limit{value, value};
      setrlimit(resource, &limit);
      // Some systems accept the limit but do not enforce it.
      if (resource == RLIMIT_AS && std::malloc(value) != nullptr) {
        _exit(addressSpaceNotLimited);
      }
    }
    for (const int signal : invocation.ignoredSignals) {
      std::signal(signal, SIG_IGN);
    }
    redirect(streams.input, STDIN_FILENO);
    redirect(streams.output, STDOUT_FILENO);
    redirect(streams.errors, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("spanwright")};
    for (const std::string& arg : invocation.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(childCannotExec);
  }
  return pid;
}

// Writes text into a pipe from a child of its own, so that answers of any
// size go in while the program reads them. Returns the child.
pid_t feed(const std::array<int, 2>& pipeEnds, const std::string& text) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);             // so that a program that stops reading ends the feed
    std::signal(SIGPIPE, SIG_IGN);  // quietly, with EPIPE
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = write(pipeEnds[1], text.data() + done, text.size() - done);
      if (wrote < 0) {
        _exit(0);
      }
      done += static_cast<std::size_t>(wrote);
    }
    _exit(0);
  }
  return pid;
}

}  // namespace

int waitForExit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + timeAllowed;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program was still running after " << timeAllowed.count() << " s";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(pollInterval);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : killedBySignal + WTERMSIG(status);
}

Outcome runWith(const std::string& answers, Output output, Input input,
                const Invocation& invocation) {
  const std::array<int, 2> answerPipe = makePipe();
  const pid_t feeder = input == Input::Piped ? feed(answerPipe, answers) : -1;
  if (input != Input::Silent) {
    close(answerPipe[1]);
  }
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  std::FILE* answerFile = input == Input::File ? std::tmpfile() : nullptr;
  if (answerFile != nullptr) {
    std::fputs(answers.c_str(), answerFile);
    std::fflush(answerFile);
    lseek(fileno(answerFile), 0, SEEK_SET);
  }
  const int devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Terminal hungUp;
  if (output == Output::HungUpTerminal) {
    hungUp = openTerminal(false);
    close(hungUp.userSide);
  }
  const int outFd = output == Output::Closed           ? -1
                    : output == Output::Full           ? devFull
                    : output == Output::HungUpTerminal ? hungUp.programSide
                                                       : fileno(outFile);
  const int inFd = input == Input::Closed      ? -1
                   : input == Input::Directory ? directory
                   : input == Input::File      ? fileno(answerFile)
                                               : answerPipe[0];

  Outcome run;
  run.exitStatus = waitForExit(startProgram({inFd, outFd, fileno(errFile)}, invocation));
  close(answerPipe[0]);
  if (input == Input::Silent) {
    close(answerPipe[1]);
  }
  if (feeder > 0) {
    waitpid(feeder, nullptr, 0);
  }
  const bool crlf = programWritesCrlf();
  run.out = withUnixLineEnds(readAll(outFile), crlf);
  run.err = withUnixLineEnds(readAll(errFile), crlf);
  if (answerFile != nullptr) {
    // From the offset the program left, as the next command would read it.
    readToEnd(fileno(answerFile), run.unread);
  }
  close(devFull);
  close(directory);
  if (hungUp.programSide >= 0) {
    close(hungUp.programSide);
  }
  std::fclose(outFile);
  std::fclose(errFile);
  if (answerFile != nullptr) {
    std::fclose(answerFile);
  }
  return run;
}

Outcome runOnTerminal(const std::vector<std::string>& answers, Answers from) {
  const Terminal terminal = openTerminal(true);
  const std::array<int, 2> answerPipe = makePipe();
  if (terminal.userSide < 0 || answerPipe[0] < 0) {
    return {};
  }
  std::string piped;
  for (const std::string& answer : answers) {
    piped += answer;
  }
  const int input = from == Answers::Typed ? terminal.programSide : answerPipe[0];
  const pid_t feeder = from == Answers::Piped ? feed(answerPipe, piped) : -1;
  close(answerPipe[1]);
  const pid_t pid = startProgram({input, terminal.programSide, terminal.programSide});
  close(answerPipe[0]);
  close(terminal.programSide);

  std::string screen;
  if (from == Answers::Typed) {
    std::size_t asked = 0;
    for (const std::string& answer : answers) {
      asked = readUntil(terminal.userSide, screen, asked, "? ");
      if (asked == std::string::npos || write(terminal.userSide, answer.data(), answer.size()) !=
                                            static_cast<ssize_t>(answer.size())) {
        break;
      }
    }
  }
  readToEnd(terminal.userSide, screen);
  Outcome run;
  run.exitStatus = waitForExit(pid);
  if (feeder > 0) {
    waitpid(feeder, nullptr, 0);
  }
  close(terminal.userSide);
  run.out = withUnixLineEnds(screen, false);
  return run;
}

Connection connect(Console console) {
  if (console == Console::Pipe) {
    const std::array<int, 2> toProgram = makePipe();
    const std::array<int, 2> fromProgram = makePipe();
    return {toProgram[0], fromProgram[1], fromProgram[0], toProgram[1]};
  }
  const Terminal terminal = openTerminal(false);
  return {terminal.programSide, terminal.programSide, terminal.userSide, terminal.userSide};
}

const char* nameOf(Console console) { return console == Console::Pipe ? "Pipe" : "Terminal"; }

void PrintTo(Console console, std::ostream* out) { *out << nameOf(console); }

pid_t startOn(const Connection& connection) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = startProgram({connection.programIn, connection.programOut, devNull});
  close(connection.programIn);
  if (connection.programOut != connection.programIn) {
    close(connection.programOut);
  }
  close(devNull);
  return pid;
}

namespace {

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

}  // namespace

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

void readToEnd(int source, std::string& seen) {
  while (readMore(source, seen)) {
  }
}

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

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int next = std::fgetc(file); next != EOF; next = std::fgetc(file)) {
    text += static_cast<char>(next);
  }
  return text;
}

std::string programPath() {
  const char* chosen = std::getenv("SPANWRIGHT_PROGRAM");
  return chosen != nullptr ? chosen : SPANWRIGHT_BUILT_PROGRAM;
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
  std::array<int, 2> answerPipe{};
  if (pipe2(answerPipe.data(), O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t feeder = input == Input::Piped ? feed(answerPipe, answers) : -1;
  if (input != Input::Silent) {
    close(answerPipe[1]);
  }
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  const int devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int outFd = output == Output::Closed ? -1
                    : output == Output::Full ? devFull
                                             : fileno(outFile);
  const int inFd = input == Input::Closed      ? -1
                   : input == Input::Directory ? directory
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
  run.out = readAll(outFile);
  run.err = readAll(errFile);
  close(devFull);
  close(directory);
  std::fclose(outFile);
  std::fclose(errFile);
  return run;
}

Connection connect(Console console) {
  if (console == Console::Pipe) {
    std::array<int, 2> toProgram{};
    std::array<int, 2> fromProgram{};
    // Close-on-exec, so that the program holds only the ends dup2 gives it.
    if (pipe2(toProgram.data(), O_CLOEXEC) != 0 || pipe2(fromProgram.data(), O_CLOEXEC) != 0) {
      return {};
    }
    return {toProgram[0], fromProgram[1], fromProgram[0], toProgram[1]};
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return {};
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  tcgetattr(slave, &mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // read back only what the program writes
  tcsetattr(slave, TCSANOW, &mode);
  return {slave, slave, master, master};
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

std::size_t readUntil(int source, std::string& seen, std::size_t from, const std::string& needle) {
  for (;;) {
    const std::size_t found = seen.find(needle, from);
    if (found != std::string::npos) {
      return found + needle.size();
    }
    pollfd ready{source, POLLIN, 0};
    const auto quietMillis = std::chrono::duration_cast<std::chrono::milliseconds>(timeAllowed);
    if (poll(&ready, 1, static_cast<int>(quietMillis.count())) <= 0) {
      return std::string::npos;
    }
    constexpr std::size_t chunk = 512;
    std::array<char, chunk> buffer{};
    const ssize_t got = read(source, buffer.data(), buffer.size());
    if (got <= 0) {  // a terminal whose other side has gone answers EIO
      return std::string::npos;
    }
    seen.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Runs the built program as a user would: answers on its standard input,
// the dialogue read back from its standard output and standard error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string typicalScreen =
    "Welcome to My Spanwright Version 2\n"
    "\n"
    "Now let's calculate the area of three rooms....\n"
    "\n"
    "What is the kitchen's length? "
    "What is the kitchen's width? "
    "\n\nWhat is the bedroom's length? "
    "What is the bedroom's width? "
    "\n\nWhat is the den's length? "
    "What is the den's width? "
    "\n\n\nThe total area of the three rooms is 280.50\n";

// Everything the program writes before the total itself.
const std::string screenBeforeTotal = typicalScreen.substr(0, typicalScreen.size() - 7);

enum class Stream { Captured, Closed, DevFull };

struct Outcome {
  std::string out;
  std::string err;
  int exitStatus = -1;
};

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text += static_cast<char>(c);
  }
  return text;
}

// Replaces the child's descriptor target with fd, or closes it for a negative fd.
void redirect(int fd, int target) {
  if (fd < 0) {
    close(target);
  } else if (dup2(fd, target) < 0) {
    _exit(126);
  }
}

pid_t startProgram(int in, int out, int err, const std::vector<std::string>& args = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    redirect(in, STDIN_FILENO);
    redirect(out, STDOUT_FILENO);
    redirect(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("spanwright")};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(SPANWRIGHT_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program to its end with input waiting in a pipe.
Outcome runWith(const std::string& input, Stream in = Stream::Captured,
            Stream out = Stream::Captured, const std::vector<std::string>& args = {}) {
  int inPipe[2];
  if (pipe(inPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // The answers are far smaller than a pipe holds, so this cannot block.
  if (write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "could not write the answers";
  }
  close(inPipe[1]);
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  const int devFull = open("/dev/full", O_WRONLY);
  const int outFd = out == Stream::Closed    ? -1
                    : out == Stream::DevFull ? devFull
                                             : fileno(outFile);
  const int inFd = in == Stream::Closed ? -1 : inPipe[0];

  Outcome run;
  run.exitStatus = waitForExit(startProgram(inFd, outFd, fileno(errFile), args));
  run.out = readAll(outFile);
  run.err = readAll(errFile);
  close(inPipe[0]);
  close(devFull);
  std::fclose(outFile);
  std::fclose(errFile);
  return run;
}

// The same answers, however they are laid out, give the same screen.
struct LayoutCase {
  const char* name;
  std::string input;
  std::vector<std::string> args;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class AnswerLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(AnswerLayoutTest, GivesTheTypicalScreen) {
  const Outcome run = runWith(GetParam().input, Stream::Captured, Stream::Captured, GetParam().args);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AnswerLayoutTest,
    testing::Values(LayoutCase{"OnePerLine", "12\n10\n11\n9.5\n8\n7\n", {}},
                    LayoutCase{"AllOnOneLine", "12 10 11 9.5 8 7\n", {}},
                    LayoutCase{"Tabs", "12\t10\t11\t9.5\t8\t7\n", {}},
                    LayoutCase{"CrlfLineEnds", "12\r\n10\r\n11\r\n9.5\r\n8\r\n7\r\n", {}},
                    LayoutCase{"NoFinalNewline", "12 10 11 9.5 8 7", {}},
                    LayoutCase{"LeadingBlankLines", "\n\n  12\n10\n11\n9.5\n8\n7\n", {}},
                    LayoutCase{"InputAfterTheSixthIgnored", "12 10 11 9.5 8 7 abc 1e400\n", {}},
                    LayoutCase{"ArgumentsIgnored", "12 10 11 9.5 8 7\n", {"--help", "-x"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct TotalCase {
  const char* name;
  std::string input;
  std::string total;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TotalCase& c, std::ostream* os) { *os << c.name; }

class TotalTest : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalTest, IsWrittenWithTwoDecimals) {
  const Outcome run = runWith(GetParam().input);
  EXPECT_EQ(screenBeforeTotal + GetParam().total + "\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, TotalTest,
    testing::Values(
        TotalCase{"Exponents", "2.5e1 1 1E1 2 0 0\n", "45.00"},
        TotalCase{"AllZeros", "0 0 0 0 0 0\n", "0.00"},
        TotalCase{"NegativeAnswer", "-2 3 0 0 0 0\n", "-6.00"},
        TotalCase{"FractionRoundedInOutputOnly", "1 0.3333 0 0 0 0\n", "0.33"},
        TotalCase{"HalfwayRoundedAsTheLibraryDoes", "0.5 0.25 0 0 0 0\n", "0.12"},
        TotalCase{"RoundedUp", "1 123.456 0 0 0 0\n", "123.46"},
        TotalCase{"WholeNumberGetsDecimals", "7 1 0 0 0 0\n", "7.00"},
        TotalCase{"LargeTotalWithAllDigits", "1e10 1e10 0 0 0 0\n", "100000000000000000000.00"},
        // (1e16 + 1) + 1 rounds back to 1e16 each time; 1e16 + (1 + 1) would not.
        TotalCase{"AddedKitchenBedroomThenDen", "1e16 1 1 1 1 1\n", "10000000000000000.00"},
        TotalCase{"InfiniteTotal", "1e200 1e200 0 0 0 0\n", "inf"},
        TotalCase{"LastAnswerUsed", "12 10 11 9.5 8 7.5\n", "284.50"}),
    [](const testing::TestParamInfo<TotalCase>& info) { return std::string(info.param.name); });

// The screen up to and including the given question, and nothing after it.
std::string screenThrough(const std::string& question) {
  return typicalScreen.substr(0, typicalScreen.find(question) + question.size());
}

struct BadAnswerCase {
  const char* name;
  std::string input;
  Stream in;
  std::string lastQuestion;
  std::string message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadAnswerCase& c, std::ostream* os) { *os << c.name; }

class BadAnswerTest : public testing::TestWithParam<BadAnswerCase> {};

TEST_P(BadAnswerTest, StopsAtTheQuestionAndSaysWhy) {
  const BadAnswerCase& bad = GetParam();
  const Outcome run = runWith(bad.input, bad.in);
  EXPECT_EQ(screenThrough(bad.lastQuestion), run.out);
  EXPECT_EQ(bad.message, run.err);
  EXPECT_EQ(1, run.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    BadAnswers, BadAnswerTest,
    testing::Values(
        BadAnswerCase{"Letters", "abc\n", Stream::Captured, "What is the kitchen's length? ",
                      "spanwright: the kitchen's length is not a number\n"},
        BadAnswerCase{"LettersAfterANumber", "12abc\n", Stream::Captured,
                      "What is the kitchen's width? ",
                      "spanwright: the kitchen's width is not a number\n"},
        BadAnswerCase{"ExponentWithoutDigits", "12 10 1e\n", Stream::Captured,
                      "What is the bedroom's length? ",
                      "spanwright: the bedroom's length is not a number\n"},
        BadAnswerCase{"TooLarge", "12 10 11 1e400\n", Stream::Captured,
                      "What is the bedroom's width? ",
                      "spanwright: the bedroom's width is too large\n"},
        BadAnswerCase{"TooLargeNegative", "12 10 11 9.5 -1e400\n", Stream::Captured,
                      "What is the den's length? ",
                      "spanwright: the den's length is too large\n"},
        BadAnswerCase{"NoInput", "", Stream::Captured, "What is the kitchen's length? ",
                      "spanwright: the input ended before the kitchen's length\n"},
        BadAnswerCase{"InputEndsEarly", "12 10 11 9.5 8\n", Stream::Captured,
                      "What is the den's width? ",
                      "spanwright: the input ended before the den's width\n"},
        BadAnswerCase{"OnlyBlanksLeft", "12 10 11 9.5 8 \n \t\n", Stream::Captured,
                      "What is the den's width? ",
                      "spanwright: the input ended before the den's width\n"},
        BadAnswerCase{"StandardInputClosed", "", Stream::Closed, "What is the kitchen's length? ",
                      "spanwright: the input ended before the kitchen's length\n"}),
    [](const testing::TestParamInfo<BadAnswerCase>& info) {
      return std::string(info.param.name);
    });

TEST(WriteFailureTest, FullDiskIsReportedAndFails) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Stream::Captured, Stream::DevFull);
  EXPECT_EQ("spanwright: write error: No space left on device\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

TEST(WriteFailureTest, ClosedOutputIsReportedAndFails) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Stream::Captured, Stream::Closed);
  EXPECT_EQ("spanwright: write error: Bad file descriptor\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// Reads from fd into seen until seen holds needle after position from, the
// output ends, or ten quiet seconds pass. Returns where needle ends, or npos.
std::size_t readUntil(int fd, std::string& seen, std::size_t from, const std::string& needle) {
  for (;;) {
    const std::size_t at = seen.find(needle, from);
    if (at != std::string::npos) {
      return at + needle.size();
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) {
      return std::string::npos;
    }
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {  // a terminal whose other side has gone answers EIO
      return std::string::npos;
    }
    seen.append(buffer, static_cast<std::size_t>(got));
  }
}

enum class Console { Pipe, Terminal };

const char* nameOf(Console console) { return console == Console::Pipe ? "Pipe" : "Terminal"; }

void PrintTo(Console console, std::ostream* os) { *os << nameOf(console); }

// Where the program's standard input and output lead, and the test's end of them.
struct Connection {
  int programIn = -1;
  int programOut = -1;
  int testReads = -1;
  int testWrites = -1;
};

Connection connect(Console console) {
  Connection c;
  if (console == Console::Pipe) {
    int toProgram[2];
    int fromProgram[2];
    // Close-on-exec, so that the program holds only the ends dup2 gives it.
    if (pipe2(toProgram, O_CLOEXEC) != 0 || pipe2(fromProgram, O_CLOEXEC) != 0) {
      return c;
    }
    c = {toProgram[0], fromProgram[1], fromProgram[0], toProgram[1]};
  } else {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      return c;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // only the program's own output is read back
    tcsetattr(slave, TCSANOW, &mode);
    c = {slave, slave, master, master};
  }
  return c;
}

class WaitingTest : public testing::TestWithParam<Console> {};

TEST_P(WaitingTest, EachQuestionIsShownBeforeTheProgramWaitsForItsAnswer) {
  const Connection c = connect(GetParam());
  ASSERT_GE(c.testReads, 0);
  const int devNull = open("/dev/null", O_WRONLY);
  const pid_t pid = startProgram(c.programIn, c.programOut, devNull);
  close(c.programIn);
  if (c.programOut != c.programIn) {
    close(c.programOut);
  }
  close(devNull);

  const std::vector<std::pair<std::string, std::string>> questionsAndAnswers = {
      {"What is the kitchen's length? ", "12\n"}, {"What is the kitchen's width? ", "10\n"},
      {"What is the bedroom's length? ", "11\n"}, {"What is the bedroom's width? ", "9.5\n"},
      {"What is the den's length? ", "8\n"},      {"What is the den's width? ", "7\n"}};
  std::string seen;
  std::size_t from = 0;
  for (const auto& [question, answer] : questionsAndAnswers) {
    from = readUntil(c.testReads, seen, from, question);
    if (from == std::string::npos) {
      ADD_FAILURE() << "not shown while the program waits: " << question;
      break;
    }
    ASSERT_EQ(static_cast<ssize_t>(answer.size()),
              write(c.testWrites, answer.data(), answer.size()));
  }
  if (from != std::string::npos) {
    EXPECT_NE(std::string::npos,
              readUntil(c.testReads, seen, from, "The total area of the three rooms is 280.50"));
  }

  if (HasFailure()) {
    kill(pid, SIGKILL);  // free a program left waiting
  }
  const int exitStatus = waitForExit(pid);
  if (!HasFailure()) {
    EXPECT_EQ(0, exitStatus);
  }
  close(c.testReads);
  if (c.testWrites != c.testReads) {
    close(c.testWrites);
  }
}

INSTANTIATE_TEST_SUITE_P(Consoles, WaitingTest, testing::Values(Console::Pipe, Console::Terminal),
                         [](const testing::TestParamInfo<Console>& info) {
                           return std::string(nameOf(info.param));
                         });

}  // namespace

// Runs the built program as a user would: answers on its standard input,
// the dialogue read back from its standard output and standard error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
const std::string screenBeforeTotal = typicalScreen.substr(0, typicalScreen.rfind("280.50"));

// Exit statuses of our own, as a shell reports them.
constexpr int childCannotRedirect = 126;
constexpr int childCannotExec = 127;
constexpr int killedBySignal = 128;

enum class Input { Piped, Closed };
enum class Output { Captured, Closed, Full };

struct Outcome {
  std::string out;
  std::string err;
  int exitStatus = -1;
};

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int next = std::fgetc(file); next != EOF; next = std::fgetc(file)) {
    text += static_cast<char>(next);
  }
  return text;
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

// What the program is started with beyond its standard streams.
struct Invocation {
  std::vector<std::string> args;
  std::vector<std::string> settings;  // "NAME=value", added to the environment
};

pid_t startProgram(ProgramStreams streams, const Invocation& invocation = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& setting : invocation.settings) {
      putenv(const_cast<char*>(setting.c_str()));
    }
    redirect(streams.input, STDIN_FILENO);
    redirect(streams.output, STDOUT_FILENO);
    redirect(streams.errors, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("spanwright")};
    for (const std::string& arg : invocation.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(SPANWRIGHT_PROGRAM, argv.data());
    _exit(childCannotExec);
  }
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : killedBySignal + WTERMSIG(status);
}

// Runs the program to its end with all of its answers already waiting.
Outcome runWith(const std::string& answers, Output output = Output::Captured,
                Input input = Input::Piped, const Invocation& invocation = {}) {
  std::array<int, 2> answerPipe{};
  if (pipe(answerPipe.data()) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // The answers are far smaller than a pipe holds, so this cannot block.
  if (write(answerPipe[1], answers.data(), answers.size()) !=
      static_cast<ssize_t>(answers.size())) {
    ADD_FAILURE() << "could not write the answers";
  }
  close(answerPipe[1]);
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  const int devFull = open("/dev/full", O_WRONLY);
  const int outFd = output == Output::Closed ? -1
                    : output == Output::Full ? devFull
                                             : fileno(outFile);
  const int inFd = input == Input::Closed ? -1 : answerPipe[0];

  Outcome run;
  run.exitStatus = waitForExit(startProgram({inFd, outFd, fileno(errFile)}, invocation));
  run.out = readAll(outFile);
  run.err = readAll(errFile);
  close(answerPipe[0]);
  close(devFull);
  std::fclose(outFile);
  std::fclose(errFile);
  return run;
}

// Gives each case of a table its own test name.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The same answers, however they are laid out, give the same screen.
struct LayoutCase {
  const char* name;
  std::string input;
  std::vector<std::string> args;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.name; }

class AnswerLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(AnswerLayoutTest, GivesTheTypicalScreen) {
  const Outcome run =
      runWith(GetParam().input, Output::Captured, Input::Piped, {GetParam().args, {}});
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

const std::vector<LayoutCase> layoutCases = {
    {"OnePerLine", "12\n10\n11\n9.5\n8\n7\n", {}},
    {"AllOnOneLine", "12 10 11 9.5 8 7\n", {}},
    {"Tabs", "12\t10\t11\t9.5\t8\t7\n", {}},
    {"CrlfLineEnds", "12\r\n10\r\n11\r\n9.5\r\n8\r\n7\r\n", {}},
    {"NoFinalNewline", "12 10 11 9.5 8 7", {}},
    {"LeadingBlankLines", "\n\n  12\n10\n11\n9.5\n8\n7\n", {}},
    {"InputAfterTheSixthIgnored", "12 10 11 9.5 8 7 abc 1e400\n", {}},
    {"ArgumentsIgnored", "12 10 11 9.5 8 7\n", {"--help", "-x"}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, AnswerLayoutTest, testing::ValuesIn(layoutCases),
                         caseName<LayoutCase>);

struct TotalCase {
  const char* name;
  std::string input;
  std::string total;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TotalCase& total, std::ostream* out) { *out << total.name; }

class TotalTest : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalTest, IsWrittenWithTwoDecimals) {
  const Outcome run = runWith(GetParam().input);
  EXPECT_EQ(screenBeforeTotal + GetParam().total + "\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

const std::vector<TotalCase> totalCases = {
    {"Exponents", "2.5e1 1 1E1 2 0 0\n", "45.00"},
    {"AllZeros", "0 0 0 0 0 0\n", "0.00"},
    {"NegativeAnswer", "-2 3 0 0 0 0\n", "-6.00"},
    {"FractionRoundedInOutputOnly", "1 0.3333 0 0 0 0\n", "0.33"},
    {"HalfwayRoundedAsTheLibraryDoes", "0.5 0.25 0 0 0 0\n", "0.12"},
    {"RoundedUp", "1 123.456 0 0 0 0\n", "123.46"},
    {"WholeNumberGetsDecimals", "7 1 0 0 0 0\n", "7.00"},
    {"LargeTotalWithAllDigits", "1e10 1e10 0 0 0 0\n", "100000000000000000000.00"},
    // (1e16 + 1) + 1 rounds back to 1e16 each time; 1e16 + (1 + 1) would not.
    {"AddedKitchenBedroomThenDen", "1e16 1 1 1 1 1\n", "10000000000000000.00"},
    {"InfiniteTotal", "1e200 1e200 0 0 0 0\n", "inf"},
    {"LastAnswerUsed", "12 10 11 9.5 8 7.5\n", "284.50"},
};

INSTANTIATE_TEST_SUITE_P(Totals, TotalTest, testing::ValuesIn(totalCases), caseName<TotalCase>);

// The screen up to and including the given question, and nothing after it.
std::string screenThrough(const std::string& question) {
  return typicalScreen.substr(0, typicalScreen.find(question) + question.size());
}

struct BadAnswerCase {
  const char* name;
  std::string answers;
  std::string lastQuestion;
  std::string message;
  Input input = Input::Piped;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadAnswerCase& bad, std::ostream* out) { *out << bad.name; }

class BadAnswerTest : public testing::TestWithParam<BadAnswerCase> {};

TEST_P(BadAnswerTest, StopsAtTheQuestionAndSaysWhy) {
  const BadAnswerCase& bad = GetParam();
  const Outcome run = runWith(bad.answers, Output::Captured, bad.input);
  EXPECT_EQ(screenThrough(bad.lastQuestion), run.out);
  EXPECT_EQ(bad.message, run.err);
  EXPECT_EQ(1, run.exitStatus);
}

const std::vector<BadAnswerCase> badAnswerCases = {
    {"Letters",
     "abc\n",
     "What is the kitchen's length? ",
     "spanwright: the kitchen's length is not a number\n"},
    {"LettersAfterANumber",
     "12abc\n",
     "What is the kitchen's width? ",
     "spanwright: the kitchen's width is not a number\n"},
    {"ExponentWithoutDigits",
     "12 10 1e\n",
     "What is the bedroom's length? ",
     "spanwright: the bedroom's length is not a number\n"},
    {"TooLarge",
     "12 10 11 1e400\n",
     "What is the bedroom's width? ",
     "spanwright: the bedroom's width is too large\n"},
    {"TooLargeNegative",
     "12 10 11 9.5 -1e400\n",
     "What is the den's length? ",
     "spanwright: the den's length is too large\n"},
    {"NoInput",
     "",
     "What is the kitchen's length? ",
     "spanwright: the input ended before the kitchen's length\n"},
    {"InputEndsEarly",
     "12 10 11 9.5 8\n",
     "What is the den's width? ",
     "spanwright: the input ended before the den's width\n"},
    {"OnlyBlanksLeft",
     "12 10 11 9.5 8 \n \t\n",
     "What is the den's width? ",
     "spanwright: the input ended before the den's width\n"},
    {"StandardInputClosed",
     "",
     "What is the kitchen's length? ",
     "spanwright: the input ended before the kitchen's length\n",
     Input::Closed},
};

INSTANTIATE_TEST_SUITE_P(BadAnswers, BadAnswerTest, testing::ValuesIn(badAnswerCases),
                         caseName<BadAnswerCase>);

// In a locale with a decimal comma, 9.5 would be misread and 280.50 written
// otherwise. The locale is built for the test, as few machines have it. A
// static glibc never applies a locale's number format, so it is the
// dynamically linked builds (the sanitizer run among them) that this guards.
TEST(LocaleTest, DecimalCommaLocaleLeavesNumbersAlone) {
  const std::filesystem::path locales =
      std::filesystem::temp_directory_path() / ("spanwright-locales-" + std::to_string(getpid()));
  std::filesystem::create_directories(locales);
  const std::string build =
      "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) {
    std::filesystem::remove_all(locales);
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here (Debian package locales)";
  }
  const Outcome run = runWith("12 10 11 9.5 8 7\n",
                              Output::Captured,
                              Input::Piped,
                              {{}, {"LOCPATH=" + locales.string(), "LC_ALL=de_DE.UTF-8"}});
  std::filesystem::remove_all(locales);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

TEST(WriteFailureTest, FullDiskIsReportedAndFails) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Full);
  EXPECT_EQ("spanwright: write error: No space left on device\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

TEST(WriteFailureTest, ClosedOutputIsReportedAndFails) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Closed);
  EXPECT_EQ("spanwright: write error: Bad file descriptor\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// Long enough for any machine; only a program that waits with its question
// still unwritten runs into it.
constexpr int quietMillis = 10000;

// Reads from source into seen until seen holds needle at or after from, the
// output ends, or the program stays quiet too long. Returns where needle
// ends, or npos.
std::size_t readUntil(int source, std::string& seen, std::size_t from, const std::string& needle) {
  for (;;) {
    const std::size_t found = seen.find(needle, from);
    if (found != std::string::npos) {
      return found + needle.size();
    }
    pollfd ready{source, POLLIN, 0};
    if (poll(&ready, 1, quietMillis) <= 0) {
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

enum class Console { Pipe, Terminal };

const char* nameOf(Console console) { return console == Console::Pipe ? "Pipe" : "Terminal"; }

void PrintTo(Console console, std::ostream* out) { *out << nameOf(console); }

// Where the program's standard input and output lead, and the test's ends of them.
struct Connection {
  int programIn = -1;
  int programOut = -1;
  int testReads = -1;
  int testWrites = -1;
};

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

// Answers each question only once it is on the screen. Returns what did not
// appear in time, or "" when every question and the total did.
std::string answerEachQuestionWhenAsked(const Connection& connection) {
  const std::vector<std::pair<std::string, std::string>> questionsAndAnswers = {
      {"What is the kitchen's length? ", "12\n"},
      {"What is the kitchen's width? ", "10\n"},
      {"What is the bedroom's length? ", "11\n"},
      {"What is the bedroom's width? ", "9.5\n"},
      {"What is the den's length? ", "8\n"},
      {"What is the den's width? ", "7\n"},
  };
  std::string seen;
  std::size_t from = 0;
  for (const auto& [question, answer] : questionsAndAnswers) {
    from = readUntil(connection.testReads, seen, from, question);
    if (from == std::string::npos) {
      return question;
    }
    if (write(connection.testWrites, answer.data(), answer.size()) !=
        static_cast<ssize_t>(answer.size())) {
      return "room for the answer to " + question;
    }
  }
  const std::string total = "The total area of the three rooms is 280.50";
  return readUntil(connection.testReads, seen, from, total) == std::string::npos ? total : "";
}

class WaitingTest : public testing::TestWithParam<Console> {};

TEST_P(WaitingTest, EachQuestionIsShownBeforeTheProgramWaitsForItsAnswer) {
  const Connection connection = connect(GetParam());
  ASSERT_GE(connection.testReads, 0);
  const int devNull = open("/dev/null", O_WRONLY);
  const pid_t pid = startProgram({connection.programIn, connection.programOut, devNull});
  close(connection.programIn);
  if (connection.programOut != connection.programIn) {
    close(connection.programOut);
  }
  close(devNull);

  const std::string missing = answerEachQuestionWhenAsked(connection);
  EXPECT_EQ("", missing) << "was not on the screen while the program waited";
  if (!missing.empty()) {
    kill(pid, SIGKILL);  // free a program left waiting
  }
  const int exitStatus = waitForExit(pid);
  if (missing.empty()) {
    EXPECT_EQ(0, exitStatus);
  }
  close(connection.testReads);
  if (connection.testWrites != connection.testReads) {
    close(connection.testWrites);
  }
}

INSTANTIATE_TEST_SUITE_P(Consoles, WaitingTest, testing::Values(Console::Pipe, Console::Terminal),
                         [](const testing::TestParamInfo<Console>& info) {
                           return std::string(nameOf(info.param));
                         });

}  // namespace

// The cursor rule over the facts it is given, row by row as cursor.h's table
// has it: no terminal needed, so these run wherever the program builds.

#include "cursor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "named_cases.h"

namespace {

// A terminal's echo, from stty's words: "sane" and each word after it.
// -echoctl stands for a terminal that echoes a typed Ctrl-J as a newline
// outside canonical mode, as Linux's does without ECHOCTL, and the BSDs'.
Echo stty(const std::string& words) {
  Echo echo{true, false, true, true, true};  // echo -echonl icanon icrnl echoctl
  std::istringstream settings(words);
  std::string word;
  while (settings >> word) {
    const bool wanted = word[0] != '-';
    const std::string flag = wanted ? word : word.substr(1);
    bool* const setting = flag == "echo"      ? &echo.everything
                          : flag == "echonl"  ? &echo.newlines
                          : flag == "icanon"  ? &echo.linesHandedOver
                          : flag == "icrnl"   ? &echo.enterHandsOverNewline
                          : flag == "echoctl" ? &echo.ctrlJShownAsCaret
                                              : nullptr;
    if (setting == nullptr) {
      ADD_FAILURE() << "no such setting in these tests: " << word;
      return echo;
    }
    *setting = wanted;
  }
  return echo;
}

// Where the streams are, as seen from standard error.
enum class Streams {
  AllOnOneTerminal,
  OutputToAFile,
  InputFromAPipe,
  OnlyErrorsOnTheTerminal,
  ErrorsToAFile,
};

Terminals terminals(Streams streams, const Echo& echo) {
  Terminals facts;
  facts.errors = streams != Streams::ErrorsToAFile;
  facts.output = streams == Streams::AllOnOneTerminal || streams == Streams::InputFromAPipe;
  facts.input = streams == Streams::AllOnOneTerminal || streams == Streams::OutputToAFile;
  facts.echo = echo;
  return facts;
}

// One thing the run did: a question written while the terminal held that
// many bytes not yet read, or one read's bytes.
struct Event {
  bool question;
  std::size_t held;
  std::string_view bytes;  // a literal's
};

Event question(std::size_t held = 0) { return {true, held, ""}; }
Event read(const char* bytes) { return {false, 0, bytes}; }

struct RuleCase {
  const char* name;
  Streams streams;
  const char* stty;
  std::vector<Event> run;
  bool newLine;  // whether the message must first end the cursor's line
};

class CursorRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(CursorRuleTest, PlacesTheMessage) {
  const RuleCase& rule = GetParam();
  History history;
  for (const Event& event : rule.run) {
    if (event.question) {
      history.questionWritten(event.held);
    } else {
      history.handedOver(event.bytes.data(), event.bytes.size());
    }
  }
  EXPECT_EQ(rule.newLine, messageNeedsNewLine(terminals(rule.streams, stty(rule.stty)), history));
}

constexpr bool newLine = true;
constexpr bool sameLine = false;
constexpr Streams allThere = Streams::AllOnOneTerminal;

const std::vector<RuleCase> ruleCases = {
    // Where the cursor starts.
    {"ErrorsNotATerminal", Streams::ErrorsToAFile, "", {question(), read("abc")}, sameLine},
    {"NothingWrittenYet", allThere, "", {}, sameLine},
    {"NothingTypedAfterTheQuestion", allThere, "", {question()}, newLine},
    {"QuestionsToAFileNothingTyped", Streams::OutputToAFile, "", {question()}, sameLine},
    {"QuestionsToAFileOnlyNewlinesEchoedNothingTyped",
     Streams::OutputToAFile,
     "-echo echonl",
     {question()},
     sameLine},
    {"QuestionsToAFileTypedAsHandedOver",
     Streams::OutputToAFile,
     "-icanon",
     {question(), read("a")},
     newLine},
    {"QuestionsToAFileLineEndedByEnter",
     Streams::OutputToAFile,
     "",
     {question(), read("12\n"), question(), read("abc\n")},
     sameLine},
    {"QuestionsToAFileEchoSinceTheStart",
     Streams::OutputToAFile,
     "",
     {question(), read("12\n"), question(), read("abc")},
     newLine},
    {"QuestionsToAFileEchoBeforeTheLastQuestion",
     Streams::OutputToAFile,
     "",
     {question(), read("12 abc"), question()},
     newLine},
    {"AnswersFromAPipe", Streams::InputFromAPipe, "", {question(), read("12abc\n")}, newLine},
    {"AnswersFromAPipeQuestionsToAFile",
     Streams::OnlyErrorsOnTheTerminal,
     "",
     {question(), read("abc\n")},
     sameLine},
    {"EchoBeforeTheLastQuestionIsAboveIt",
     allThere,
     "",
     {question(), read("12\n"), question()},
     newLine},
    // What the terminal held at the question was echoed before it.
    {"TypedAheadOfTheQuestion", allThere, "", {question(6), read("12abc\n")}, newLine},
    {"PartlyTypedAheadOfTheQuestion", allThere, "", {question(3), read("12\nabc\n")}, sameLine},
    {"TypedAheadOverTwoReads", allThere, "", {question(5), read("12 ab"), read("c")}, newLine},
    {"TypedAheadOverTwoReadsThenEnter",
     allThere,
     "",
     {question(5), read("12 "), read("ab"), read("c\n")},
     sameLine},
    // Echo off.
    {"EchoOff", allThere, "-echo", {question(), read("12abc\n")}, newLine},
    {"OnlyNewlinesEchoed", allThere, "-echo echonl", {question(), read("12abc\n")}, sameLine},
    {"OnlyNewlinesEchoedNoNewline", allThere, "-echo echonl", {question(), read("abc")}, newLine},
    {"OnlyNewlinesEchoedEnterThenCtrlD",
     allThere,
     "-echo echonl",
     {question(), read("\n"), read("abc")},
     sameLine},
    {"OnlyNewlinesEchoedOutsideCanonicalMode",
     allThere,
     "-echo echonl -icanon",
     {question(), read("1"), read("e"), read("\n")},
     newLine},
    // Echo on.
    {"LineEnded", allThere, "", {question(), read("12abc\n")}, sameLine},
    {"LineHandedOverByCtrlD", allThere, "", {question(), read("abc")}, newLine},
    {"RawCarriageReturnLast", allThere, "-icrnl -echoctl", {question(), read("abc\r")}, newLine},
    {"EnterOutsideCanonicalMode",
     allThere,
     "-icanon",
     {question(), read("1"), read("e"), read("\n")},
     sameLine},
    {"EnterOutsideCanonicalModeControlsRaw",
     allThere,
     "-icanon -echoctl",
     {question(), read("1e\n")},
     sameLine},
    {"CtrlJOutsideCanonicalMode",
     allThere,
     "-icanon -icrnl",
     {question(), read("1"), read("e"), read("\n")},
     newLine},
    {"CtrlJOutsideCanonicalModeControlsRaw",
     allThere,
     "-icanon -icrnl -echoctl",
     {question(), read("1e\n")},
     sameLine},
    {"CtrlJInCanonicalMode", allThere, "-icrnl", {question(), read("1e\n")}, sameLine},
};

INSTANTIATE_TEST_SUITE_P(Rules, CursorRuleTest, testing::ValuesIn(ruleCases), caseName<RuleCase>);

#ifdef _WIN32
constexpr const char* nullDevice = "NUL";
int openFor(const char* path) { return _open(path, _O_WRONLY); }
int copy(int descriptor) { return _dup(descriptor); }
int copyOnto(int source, int target) { return _dup2(source, target); }
void closeDescriptor(int descriptor) { _close(descriptor); }
#else
constexpr const char* nullDevice = "/dev/null";
int openFor(const char* path) { return open(path, O_WRONLY); }
int copy(int descriptor) { return dup(descriptor); }
int copyOnto(int source, int target) { return dup2(source, target); }
void closeDescriptor(int descriptor) { close(descriptor); }
#endif

// Standard output and standard error sent to the null device while it
// lives, as `spanwright > NUL 2> NUL` sends them; nothing can be reported
// meanwhile.
class OnTheNullDevice {
 public:
  OnTheNullDevice() : savedOutput(copy(1)), savedErrors(copy(2)), device(openFor(nullDevice)) {
    sent = savedOutput >= 0 && savedErrors >= 0 && device >= 0 && copyOnto(device, 1) >= 0 &&
           copyOnto(device, 2) >= 0;
  }
  OnTheNullDevice(const OnTheNullDevice&) = delete;
  OnTheNullDevice& operator=(const OnTheNullDevice&) = delete;
  ~OnTheNullDevice() {
    restore(savedOutput, 1);
    restore(savedErrors, 2);
    if (device >= 0) {
      closeDescriptor(device);
    }
  }
  [[nodiscard]] bool sentThere() const { return sent; }

 private:
  static void restore(int saved, int stream) {
    if (saved >= 0) {
      copyOnto(saved, stream);
      closeDescriptor(saved);
    }
  }

  int savedOutput;
  int savedErrors;
  int device;
  bool sent = false;
};

// A character device, as the null device is, is no terminal: on Windows
// it passes _isatty, and has no console mode.
TEST(CursorFactsTest, TheNullDeviceIsNoTerminal) {
  bool sent = false;
  bool newLine = true;
  {
    const OnTheNullDevice streams;
    sent = streams.sentThere();
    Cursor cursor;
    cursor.questionWritten();
    newLine = cursor.messageNeedsNewLine();
  }
  ASSERT_TRUE(sent) << "cannot send standard output and standard error to " << nullDevice;
  EXPECT_FALSE(newLine);
}

}  // namespace

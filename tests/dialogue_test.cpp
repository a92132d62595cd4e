// The whole dialogue, run against the built program: what it writes for good
// answers, how it refuses bad ones, and what it does when its streams fail.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define SPANWRIGHT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPANWRIGHT_ADDRESS_SANITIZER 1
#endif
#endif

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

// The screen up to and including the given question, and nothing after it.
std::string screenThrough(const std::string& question) {
  return typicalScreen.substr(0, typicalScreen.find(question) + question.size());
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
  std::vector<std::string> settings;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.name; }

class AnswerLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(AnswerLayoutTest, GivesTheTypicalScreen) {
  Invocation invocation;
  invocation.args = GetParam().args;
  invocation.settings = GetParam().settings;
  const Outcome run = runWith(GetParam().input, Output::Captured, Input::Piped, invocation);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

const std::vector<LayoutCase> layoutCases = {
    {"OnePerLine", "12\n10\n11\n9.5\n8\n7\n", {}, {}},
    {"AllOnOneLine", "12 10 11 9.5 8 7\n", {}, {}},
    {"Tabs", "12\t10\t11\t9.5\t8\t7\n", {}, {}},
    {"VerticalTabsAndFormFeeds", "12\v10\f11\v9.5\f8\v7\n", {}, {}},
    {"CrlfLineEnds", "12\r\n10\r\n11\r\n9.5\r\n8\r\n7\r\n", {}, {}},
    {"NoFinalNewline", "12 10 11 9.5 8 7", {}, {}},
    {"LeadingBlankLines", "\n\n  12\n10\n11\n9.5\n8\n7\n", {}, {}},
    {"InputAfterTheSixthIgnored", "12 10 11 9.5 8 7 abc 1e400\n", {}, {}},
    {"ArgumentsIgnored", "12 10 11 9.5 8 7\n", {"--help", "-x"}, {}},
    // A program that took its locale from the environment would abort on these.
    {"UnknownLocaleIgnored", "12 10 11 9.5 8 7\n", {}, {"LC_ALL=xx_XX.UTF-8"}},
    {"NonsenseLangIgnored", "12 10 11 9.5 8 7\n", {}, {"LANG=;/../@nonsense"}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, AnswerLayoutTest, testing::ValuesIn(layoutCases),
                         caseName<LayoutCase>);

// 1e154 x 1e154, the nearest double to 1e308, in full.
const std::string largestTotalHere =
    "10000000000000000109790636294404554174049230967731184633681068290315758540491149153716332897"
    "84946888990612496697211725156115902837431400883283070091981460460312716645029330271856974896"
    "99588559043338384466165001178426897626212945177628091195786707458122783970171784415105291802"
    "893207873272974885715430223118336.00";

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
    // 5 x .5 + 5. x -0 + 25 x 0.1
    {"EveryFormOfANumber", "+5 .5 5. -0 2.5E1 1e-1\n", "5.00"},
    {"AllZeros", "0 0 0 0 0 0\n", "0.00"},
    {"NegativeLength", "-2 3 0 0 0 0\n", "-6.00"},
    {"NegativeWidth", "3 -2 0 0 0 0\n", "-6.00"},
    {"FractionRoundedInOutputOnly", "1 0.3333 0 0 0 0\n", "0.33"},
    {"HalfwayRoundedAsTheLibraryDoes", "0.5 0.25 0 0 0 0\n", "0.12"},
    {"RoundedUp", "1 123.456 0 0 0 0\n", "123.46"},
    {"WholeNumberGetsDecimals", "7 1 0 0 0 0\n", "7.00"},
    {"LargeTotalWithAllDigits", "1e10 1e10 0 0 0 0\n", "100000000000000000000.00"},
    // (1e16 + 1) + 1 rounds back to 1e16 each time; 1e16 + (1 + 1) would not.
    {"AddedKitchenBedroomThenDen", "1e16 1 1 1 1 1\n", "10000000000000000.00"},
    // Likewise; kitchen + den + bedroom would give 1e16 + 2.
    {"BedroomAddedBeforeDen", "1 1 1e16 1 1 1\n", "10000000000000000.00"},
    // -1e-320 is subnormal: flushed to zero, as under -ffast-math, it would lose its sign.
    {"NegativeSubnormalTotal", "-1e-160 1e-160 0 0 0 0\n", "-0.00"},
    // Fused into the sum, either product would keep the rounding error that
    // cancels here, and the total would be 0.56.
    {"CancellingProducts", "1e17 0.1 -1e17 0.1 0 0\n", "0.00"},
    {"SubnormalAnswer", "1e-310 1e308 0 0 0 0\n", "0.01"},
    {"SmallestSubnormalAnswer", "4.9e-324 1 0 0 0 0\n", "0.00"},
    {"LargestTotalsInFull", "1e154 1e154 0 0 0 0\n", largestTotalHere},
    {"LargestNegativeTotalsInFull", "-1e154 1e154 0 0 0 0\n", "-" + largestTotalHere},
    {"LastAnswerUsed", "12 10 11 9.5 8 7.5\n", "284.50"},
};

INSTANTIATE_TEST_SUITE_P(Totals, TotalTest, testing::ValuesIn(totalCases), caseName<TotalCase>);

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

const std::string kitchenLength = "What is the kitchen's length? ";
const std::string kitchenWidth = "What is the kitchen's width? ";
const std::string denWidth = "What is the den's width? ";
const std::string notANumber = "spanwright: the kitchen's length is not a number\n";
const std::string kitchenWidthNotANumber = "spanwright: the kitchen's width is not a number\n";
const std::string totalTooLarge = "spanwright: the total area is too large\n";

const std::vector<BadAnswerCase> badAnswerCases = {
    {"Letters", "abc\n", kitchenLength, notANumber},
    {"ExponentWithoutDigits",
     "12 10 1e\n",
     "What is the bedroom's length? ",
     "spanwright: the bedroom's length is not a number\n"},
    // A number followed by more than white space is a mistyped answer, not two.
    {"LettersAfterANumber", "12abc 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"UnitAfterANumber", "12m 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"TwoDecimalPoints", "9..5 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"ThreeParts", "1.2.3 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"Difference", "12-3 1 1 1 1 1\n", kitchenLength, notANumber},
    {"Sum", "5+3 1 1 1 1 1\n", kitchenLength, notANumber},
    {"DecimalComma", "9,5 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"TwoExponents", "1e5e5 10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"Semicolon", "12;10 11 9.5 8 7\n", kitchenLength, notANumber},
    {"SecondAnswerMistyped", "12 abc\n", kitchenWidth, kitchenWidthNotANumber},
    {"LaterAnswerMistyped",
     "12 10 11 9..5 8 7\n",
     "What is the bedroom's width? ",
     "spanwright: the bedroom's width is not a number\n"},
    {"SixthAnswerMistyped",
     "12 10 11 9.5 8 7x\n",
     "What is the den's width? ",
     "spanwright: the den's width is not a number\n"},
    {"SixthAnswerTooLargeAtTheEnd",
     "12 10 11 9.5 8 1e400",
     denWidth,
     "spanwright: the den's width is too large\n"},
    {"LargestDoubleThenALetter", "1.7976931348623157e308x\n", kitchenLength, notANumber},
    // Spelt out, infinity and NaN measure nothing, whichever library reads them.
    {"Infinity", "inf 1 1 1 1 1\n", kitchenLength, notANumber},
    {"NegativeInfinity", "12 -inf 1 1 1 1\n", kitchenWidth, kitchenWidthNotANumber},
    {"NotANumber",
     "12 10 nan 1 1 1\n",
     "What is the bedroom's length? ",
     "spanwright: the bedroom's length is not a number\n"},
    {"InfinitySpeltInFull",
     "12 10 11 9.5 8 infinity\n",
     denWidth,
     "spanwright: the den's width is not a number\n"},
    {"TooLarge",
     "12 10 11 1e400\n",
     "What is the bedroom's width? ",
     "spanwright: the bedroom's width is too large\n"},
    {"TooLargeNegative",
     "12 10 11 9.5 -1e400\n",
     "What is the den's length? ",
     "spanwright: the den's length is too large\n"},
    {"NoInput", "", kitchenLength, "spanwright: the input ended before the kitchen's length\n"},
    {"InputEndsEarly",
     "12 10 11 9.5 8\n",
     "What is the den's width? ",
     "spanwright: the input ended before the den's width\n"},
    {"OnlyBlanksLeft",
     "12 10 11 9.5 8 \n \t\n",
     "What is the den's width? ",
     "spanwright: the input ended before the den's width\n"},
    // The answers are all numbers, but their sum is none.
    {"InfiniteArea", "1e200 1e200 0 0 0 0\n", denWidth, totalTooLarge},
    {"NegativeInfiniteArea", "0 0 -1e200 1e200 0 0\n", denWidth, totalTooLarge},
    {"InfinityLessInfinity", "1e308 1e308 -1e308 1e308 0 0\n", denWidth, totalTooLarge},
    {"FiniteAreasInfiniteSum", "1e154 1e154 1e154 1e154 0 0\n", denWidth, totalTooLarge},
    {"StandardInputClosed",
     "",
     kitchenLength,
     "spanwright: cannot read the kitchen's length: Bad file descriptor\n",
     Input::Closed},
    {"StandardInputADirectory",
     "",
     kitchenLength,
     "spanwright: cannot read the kitchen's length: Is a directory\n",
     Input::Directory},
};

INSTANTIATE_TEST_SUITE_P(BadAnswers, BadAnswerTest, testing::ValuesIn(badAnswerCases),
                         caseName<BadAnswerCase>);

// Where libstdc++ and libc++ differ on what a number is, each library's own
// answer holds. The library is the tests' own, unless $SPANWRIGHT_STDLIB names
// the one that an outside $SPANWRIGHT_PROGRAM was built with.
bool programUsesLibcxx() {
  const char* named = std::getenv("SPANWRIGHT_STDLIB");
  if (named == nullptr) {
#ifdef _LIBCPP_VERSION
    return true;
#else
    return false;
#endif
  }
  const std::string library = named;
  if (library != "libc++" && library != "libstdc++") {
    ADD_FAILURE() << "SPANWRIGHT_STDLIB is neither libc++ nor libstdc++: " << library;
  }
  return library == "libc++";
}

// What a run gives: its total, or the message that refused the first answer.
struct Expected {
  std::string total;
  std::string message;
};

Outcome expectedRun(const Expected& expected) {
  if (expected.message.empty()) {
    return {screenBeforeTotal + expected.total + "\n", "", 0, ""};
  }
  return {screenThrough(kitchenLength), expected.message, 1, ""};
}

struct LibraryCase {
  const char* name;
  std::string answers;
  Expected libstdcxx;
  Expected libcxx;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LibraryCase& library, std::ostream* out) { *out << library.name; }

class LibraryNumberTest : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryNumberTest, IsReadAsTheLibraryDefinesIt) {
  const Outcome expected =
      expectedRun(programUsesLibcxx() ? GetParam().libcxx : GetParam().libstdcxx);
  const Outcome run = runWith(GetParam().answers);
  EXPECT_EQ(expected.out, run.out);
  EXPECT_EQ(expected.err, run.err);
  EXPECT_EQ(expected.exitStatus, run.exitStatus);
}

const std::vector<LibraryCase> libraryCases = {
    {"Hexadecimal", "0x10 1 0 0 0 0\n", {"", notANumber}, {"16.00", ""}},
    {"Underflow", "1e-400 1 0 0 0 0\n", {"0.00", ""}, {"", notANumber}},
};

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryNumberTest, testing::ValuesIn(libraryCases),
                         caseName<LibraryCase>);

// The library collects every digit of an answer before converting it; one
// too long for the memory it may use is the machine's failure, not the
// user's. The address sanitizer reserves more address space than any such
// limit allows, so its build cannot run this.
TEST(ReadFailureTest, LongAnswerBeyondTheMemoryLimitIsAReadError) {
#ifdef SPANWRIGHT_ADDRESS_SANITIZER
  GTEST_SKIP() << "a program under the address sanitizer cannot start with a small address space";
#endif
  constexpr rlim_t addressSpace = 32UL << 20U;
  const std::string longAnswer = "12." + std::string(addressSpace, '0');
  Invocation limited;
  limited.limits = {{RLIMIT_AS, addressSpace}};
  const Outcome run =
      runWith(longAnswer + "\n10 11 9.5 8 7\n", Output::Captured, Input::Piped, limited);
  if (run.exitStatus == addressSpaceNotLimited) {
    GTEST_SKIP() << "this system does not enforce RLIMIT_AS";
  }
  EXPECT_EQ(screenThrough(kitchenLength), run.out);
  EXPECT_EQ("spanwright: cannot read the kitchen's length: Cannot allocate memory\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// German has a decimal comma, with which 9.5 would be misread and 280.50
// written otherwise, and translations of the system's reasons. The locale is
// built for the tests, as few machines have it. A static glibc never applies
// a locale's number format, so it is the dynamically linked builds (the
// sanitizer run among them) that the first test guards.
class GermanLocaleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::create_directories(locales());
    const std::string build =
        "localedef -i de_DE -f UTF-8 " + (locales() / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    built = std::system(build.c_str()) == 0;
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(locales()); }

  void SetUp() override {
    if (!built) {
      GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here (Debian package locales)";
    }
  }

  static std::filesystem::path locales() {
    return std::filesystem::temp_directory_path() /
           ("spanwright-locales-" + std::to_string(getpid()));
  }

  static Invocation inGerman() {
    Invocation german;
    german.settings = {"LOCPATH=" + locales().string(), "LC_ALL=de_DE.UTF-8"};
    return german;
  }

  static bool built;
};

bool GermanLocaleTest::built = false;

TEST_F(GermanLocaleTest, NumbersKeepTheirDecimalPoint) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Captured, Input::Piped, inGerman());
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

// Translated, the reason would read "Ist ein Verzeichnis".
TEST_F(GermanLocaleTest, ReasonsStayInEnglish) {
  if (!std::filesystem::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo")) {
    GTEST_SKIP() << "no German translation of the system's reasons (Debian package libc-l10n)";
  }
  const Outcome run = runWith("", Output::Captured, Input::Directory, inGerman());
  EXPECT_EQ("spanwright: cannot read the kitchen's length: Is a directory\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// As in { spanwright; cat; } < answers: what follows the sixth answer stays
// in the file for the next command, from the white space that ends it.
TEST(SharedInputTest, WhatFollowsTheSixthAnswerStaysForTheNextReader) {
  const Outcome run =
      runWith("12 10 11 9.5 8 7\nfor the next reader\n", Output::Captured, Input::File);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("\nfor the next reader\n", run.unread);
  EXPECT_EQ(0, run.exitStatus);
}

struct WriteFailureCase {
  const char* name;
  Output output;
  std::string message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WriteFailureCase& failure, std::ostream* out) { *out << failure.name; }

class WriteFailureTest : public testing::TestWithParam<WriteFailureCase> {};

// Nobody sees the question, so nobody will answer it: waiting on an open,
// silent input would hang the run for good.
TEST_P(WriteFailureTest, EndsTheRunAtTheFirstQuestion) {
  if (GetParam().output == Output::Full && access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  const Outcome run = runWith("", GetParam().output, Input::Silent);
  EXPECT_EQ(GetParam().message, run.err);
  EXPECT_EQ(1, run.exitStatus);
}

const std::vector<WriteFailureCase> writeFailureCases = {
    {"FullDisk", Output::Full, "spanwright: write error: No space left on device\n"},
    {"ClosedOutput", Output::Closed, "spanwright: write error: Bad file descriptor\n"},
    // Line-buffered, so the greeting fails as it is written, not when flushed.
    {"HungUpTerminal", Output::HungUpTerminal, "spanwright: write error: Input/output error\n"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailureTest, testing::ValuesIn(writeFailureCases),
                         caseName<WriteFailureCase>);

TEST(TotalLineTest, LostToAFileSizeLimitFailsTheRun) {
  // Room for every question, none for the total line; write(2) then fails
  // with EFBIG instead of the signal.
  Invocation limited;
  limited.limits = {{RLIMIT_FSIZE, screenThrough("What is the den's width? ").size()}};
  limited.ignoredSignals = {SIGXFSZ};
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Captured, Input::Piped, limited);
  EXPECT_EQ(screenThrough("What is the den's width? "), run.out);
  EXPECT_EQ("spanwright: write error: File too large\n", run.err);
  EXPECT_EQ(1, run.exitStatus);
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> answers;
  Answers from;
  std::string screen;  // what follows the greeting
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TerminalCase& terminal, std::ostream* out) { *out << terminal.name; }

class TerminalMessageTest : public testing::TestWithParam<TerminalCase> {};

// Neither glued to a question nor after a blank line: a message starts the
// line that the cursor stands on, or the next one. The screen shows what is
// typed, as the terminal echoes it; Ctrl-D (\x04) shows nothing.
TEST_P(TerminalMessageTest, StartsALineOfItsOwn) {
  const Outcome run = runOnTerminal(GetParam().answers, GetParam().from);
  EXPECT_EQ(screenThrough("....\n\n") + GetParam().screen, run.out);
  EXPECT_EQ(1, run.exitStatus);
}

const std::vector<TerminalCase> terminalCases = {
    {"CtrlDAtTheFirstQuestion",
     {"\x04"},
     Answers::Typed,
     kitchenLength + "\nspanwright: the input ended before the kitchen's length\n"},
    {"BlankLineThenCtrlD",
     {"\n\x04"},
     Answers::Typed,
     kitchenLength + "\nspanwright: the input ended before the kitchen's length\n"},
    {"CtrlDAfterATypedAnswer",
     {"12\n", "\x04"},
     Answers::Typed,
     kitchenLength + "12\nWhat is the kitchen's width? \n"
                     "spanwright: the input ended before the kitchen's width\n"},
    {"TypedAnswerMistyped", {"12abc\n"}, Answers::Typed, kitchenLength + "12abc\n" + notANumber},
    {"SecondTypedAnswerMistyped",
     {"12\n", "abc\n"},
     Answers::Typed,
     kitchenLength + "12\n" + kitchenWidth + "abc\n" + kitchenWidthNotANumber},
    {"MistypedAnswerTypedBeforeItsQuestion",
     {"12 abc\n"},
     Answers::Typed,
     kitchenLength + "12 abc\n" + kitchenWidth + "\n" + kitchenWidthNotANumber},
    {"TotalTooLargeAfterAnswersTypedInOneLine",
     {"1e200 1e200 0 0 0 0\n"},
     Answers::Typed,
     kitchenLength + "1e200 1e200 0 0 0 0\n" +
         screenThrough(denWidth).substr(screenThrough(kitchenLength).size()) + "\n" +
         totalTooLarge},
    {"MistypedFirstAnswerFromAPipe",
     {"12abc\n"},
     Answers::Piped,
     kitchenLength + "\n" + notANumber},
    {"MistypedAnswerFromAPipe",
     {"12 abc\n"},
     Answers::Piped,
     kitchenLength + kitchenWidth + "\n" + kitchenWidthNotANumber},
};

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMessageTest, testing::ValuesIn(terminalCases),
                         caseName<TerminalCase>);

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
  const pid_t pid = startOn(connection);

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

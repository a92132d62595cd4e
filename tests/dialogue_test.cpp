// The whole dialogue, run against the built program: what it writes for good
// answers, how it refuses bad ones, and what it does when its streams fail.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "named_cases.h"
#include "run_program.h"

namespace {

// The program's words, each spelt once.

const std::string greeting =
    "Welcome to My Spanwright Version 2\n"
    "\n"
    "Now let's calculate the area of three rooms....\n"
    "\n";

struct Question {
  std::string text;
  std::string subject;  // as a message names it
};

// The questions in the order asked.
enum Asked { kitchenLength, kitchenWidth, bedroomLength, bedroomWidth, denLength, denWidth };

const std::array<Question, 6> questions = {{
    {"What is the kitchen's length? ", "the kitchen's length"},
    {"What is the kitchen's width? ", "the kitchen's width"},
    {"\n\nWhat is the bedroom's length? ", "the bedroom's length"},
    {"What is the bedroom's width? ", "the bedroom's width"},
    {"\n\nWhat is the den's length? ", "the den's length"},
    {"What is the den's width? ", "the den's width"},
}};

std::string totalLine(const std::string& total) {
  return "\n\n\nThe total area of the three rooms is " + total + "\n";
}

std::string message(const std::string& what) { return "spanwright: " + what + "\n"; }
std::string notANumber(Asked asked) {
  return message(questions[asked].subject + " is not a number");
}
std::string tooLarge(Asked asked) { return message(questions[asked].subject + " is too large"); }
std::string inputEnded(Asked asked) {
  return message("the input ended before " + questions[asked].subject);
}
std::string cannotRead(Asked asked, const std::string& reason) {
  return message("cannot read " + questions[asked].subject + ": " + reason);
}
std::string writeError(const std::string& reason) { return message("write error: " + reason); }
const std::string totalTooLarge = message("the total area is too large");

// The questions from first to last, as the program writes them.
std::string questionsAsked(Asked first, Asked last) {
  std::string asked;
  for (int question = first; question <= last; ++question) {
    asked += questions[question].text;
  }
  return asked;
}

// The screen up to and including the given question, and nothing after it.
std::string screenThrough(Asked last) { return greeting + questionsAsked(kitchenLength, last); }

const std::string typicalScreen = screenThrough(denWidth) + totalLine("280.50");

// 1e154 x 1e154, the nearest double to 1e308, in full.
const std::string largestTotalHere =
    "10000000000000000109790636294404554174049230967731184633681068290315758540491149153716332897"
    "84946888990612496697211725156115902837431400883283070091981460460312716645029330271856974896"
    "99588559043338384466165001178426897626212945177628091195786707458122783970171784415105291802"
    "893207873272974885715430223118336.00";

// 1 + 2^-53 and 1 + 3 x 2^-53 in full: each halfway between two doubles,
// which are 2^-52 apart here, so that times 2^52 each double is a whole total.
const std::string halfwayAboveOne = "1.00000000000000011102230246251565404236316680908203125";
const std::string halfwayAboveTheNext = "1.00000000000000033306690738754696212708950042724609375";
const std::string twoToThe52 = "4503599627370496";
// 2^-975 x (1 + 3 x 2^-53), halfway between two doubles, in all its 735
// significant digits, after 293 zeros.
const std::string longHalfway =
    "0." + std::string(293, '0') +
    "313151306251402100862229000548527652338150234707051746635985479552891213073089838323291632"
    "439051518601623775083031584311513951186124865145705420933192979849553341652150701078992803"
    "938267647000872872448007006976792306453943658554083618335677025300701577090917530834973624"
    "958446099349674296298941270279989435985884560493196229531631169748521311154728427045613789"
    "645673045772158101644489421739439435316025280961782176515926559670642875142258397242924888"
    "022242754251492725366793621075737122311219837247218124631175108997295972350866598836414045"
    "570209120035773541490304151375244909065051897888361497490890999269804145351218610144286191"
    "770112310312582803495282885547731347821210648920459417282924938046029250671153931762091815"
    "471649169921875";

struct TotalCase {
  const char* name;
  std::string input;
  std::string total;
  std::vector<std::string> args{};
  std::vector<std::string> settings{};
};

class TotalTest : public testing::TestWithParam<TotalCase> {};

TEST_P(TotalTest, IsWrittenWithTwoDecimals) {
  Invocation invocation;
  invocation.args = GetParam().args;
  invocation.settings = GetParam().settings;
  const Outcome run = runWith(GetParam().input, Output::Captured, Input::Piped, invocation);
  EXPECT_EQ(screenThrough(denWidth) + totalLine(GetParam().total), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

// Each table is a plain array, its rows built in place: a vector would copy
// every row out of its initialiser list, which costs seconds to compile.
// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const TotalCase totalCases[] = {
    // The same answers, however they are laid out, give the same screen.
    {"OnePerLine", "12\n10\n11\n9.5\n8\n7\n", "280.50"},
    {"AllOnOneLine", "12 10 11 9.5 8 7\n", "280.50"},
    {"Tabs", "12\t10\t11\t9.5\t8\t7\n", "280.50"},
    {"VerticalTabsAndFormFeeds", "12\v10\f11\v9.5\f8\v7\n", "280.50"},
    {"CrlfLineEnds", "12\r\n10\r\n11\r\n9.5\r\n8\r\n7\r\n", "280.50"},
    {"NoFinalNewline", "12 10 11 9.5 8 7", "280.50"},
    {"LeadingBlankLines", "\n\n  12\n10\n11\n9.5\n8\n7\n", "280.50"},
    {"InputAfterTheSixthIgnored", "12 10 11 9.5 8 7 abc 1e400\n", "280.50"},
    {"ArgumentsIgnored", "12 10 11 9.5 8 7\n", "280.50", {"--help", "-x"}},
    // A program that took its locale from the environment would abort on these.
    {"UnknownLocaleIgnored", "12 10 11 9.5 8 7\n", "280.50", {}, {"LC_ALL=xx_XX.UTF-8"}},
    {"NonsenseLangIgnored", "12 10 11 9.5 8 7\n", "280.50", {}, {"LANG=;/../@nonsense"}},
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
    // Each product of sixteen-digit answers rounded once to double. Rounded
    // first to the x87 unit's 64 bits and then to 53, as 32-bit x86 does
    // without SSE2, the first would end in ...62210139120730112.00 and the
    // second in ...47843902802100224.00.
    {"ProductRoundedOnce",
     "8176810175302441 8465736654283340 0 0 0 0\n",
     "69222721616174853202939865989120.00"},
    {"AnotherProductRoundedOnce",
     "0 0 4556200246686586 8343461856704079 0 0\n",
     "38014482969735243340303174729728.00"},
    {"SubnormalAnswer", "1e-310 1e308 0 0 0 0\n", "0.01"},
    {"SmallestSubnormalAnswer", "4.9e-324 1 0 0 0 0\n", "0.00"},
    // libc++ marks a subnormal answer as failed; at the very end of the
    // input it is taken all the same.
    {"SubnormalLastAnswerAtTheEnd", "12 10 11 9.5 8 4.9e-324", "224.50"},
    {"LargestTotalsInFull", "1e154 1e154 0 0 0 0\n", largestTotalHere},
    {"LargestNegativeTotalsInFull", "-1e154 1e154 0 0 0 0\n", "-" + largestTotalHere},
    {"LastAnswerUsed", "12 10 11 9.5 8 7.5\n", "284.50"},
    // However many digits or however large an exponent the answer has, its
    // value is exact before it is rounded once.
    {"TwentyThousandZerosThenTheirExponent",
     "1" + std::string(20000, '0') + "e-20000 1 0 0 0 0\n",
     "1.00"},
    {"FortyThousandZerosThenTheirExponent",
     "1" + std::string(40000, '0') + "e-40000 1 0 0 0 0\n",
     "1.00"},
    {"TwentyThousandLeadingZerosThenTheirExponent",
     "0." + std::string(20000, '0') + "1e20000 10 0 0 0 0\n",
     "1.00"},
    {"LeadingZerosThenTheLargestExponent",
     "0." + std::string(20000, '0') + "1e20309 1 0 0 0 0\n",
     largestTotalHere},
    // 1e-310, subnormal.
    {"LeadingZerosThenASubnormal",
     "0." + std::string(20000, '0') + "1e19691 1e308 0 0 0 0\n",
     "0.01"},
    {"ZerosThenASubnormal", "1" + std::string(20000, '0') + "e-20310 1e308 0 0 0 0\n", "0.01"},
    {"ZerosThenAnExponentBeyondAnyInteger",
     "1" + std::string(20000, '0') + "e-99999999999999999999999 1 0 0 0 0\n",
     "0.00"},
    {"ZeroWithAnExponentBeyondAnyInteger", "0.000e99999999999999999999999 1 0 0 0 0\n", "0.00"},
    {"ExponentWithLeadingZeros", "1e0000000000000000000000000000001 1 0 0 0 0\n", "10.00"},
    // Exactly halfway, however many zeros follow, rounds to the even double.
    {"HalfwayRoundedDownToEven",
     halfwayAboveOne + std::string(2000, '0') + " " + twoToThe52 + " 0 0 0 0\n",
     "4503599627370496.00"},
    {"HalfwayRoundedUpToEven",
     halfwayAboveTheNext + std::string(2000, '0') + " " + twoToThe52 + " 0 0 0 0\n",
     "4503599627370498.00"},
    // Every digit counts: times 2^1023, the even double gives 2^48 + 1/8; the
    // one below it, which the first 734 digits round to, 2^48 + 1/16.
    {"LongHalfwayRoundedUpToEven",
     longHalfway + " 8.98846567431158e307 0 0 0 0\n",
     "281474976710656.12"},
    // Below halfway between the largest double and 2^1024, to 1,000 digits.
    {"JustBelowHalfwayPastTheLargestDouble",
     "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
     "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
     "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
     "342711559699508093042880177904174497791." +
         std::string(691, '9') + " 1 0 0 0 0\n",
     "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
     "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
     "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
     "738177180919299881250404026184124858368.00"},
    // A nonzero digit far past the halfway point's last still rounds up:
    // the 790th significant digit, then the 1000th.
    {"PastHalfwayByThe790thDigit",
     halfwayAboveOne + std::string(735, '0') + "1 " + twoToThe52 + " 0 0 0 0\n",
     "4503599627370497.00"},
    {"PastHalfwayByThe1000thDigit",
     halfwayAboveOne + std::string(945, '0') + "1 " + twoToThe52 + " 0 0 0 0\n",
     "4503599627370497.00"},
    // libstdc++ and libc++ read some of these differently; by the grammar
    // that the bad answers' table states, each has one total.
    // Too small for a double, a number is read as 0, keeping its sign.
    {"Underflow", "1e-400 1 0 0 0 0\n", "0.00"},
    {"NegativeUnderflow", "-1e-400 1 -0 1 -0 1\n", "-0.00"},
    {"NegativeExponentBeyondAnyInteger", "1e-99999999999999999999 1 0 0 0 0\n", "0.00"},
    // Zero times any power of ten is 0, not too large.
    {"ZeroWithALargeExponent", "0e400 1 0 0 0 0\n", "0.00"},
    // 2.2250738585072009e-308, the largest subnormal, x 1e308.
    {"LargestSubnormal", "2.2250738585072009e-308 1e308 0 0 0 0\n", "2.23"},
    {"SignedFraction", "+.5 1 0 0 0 0\n", "0.50"},
    {"LeadingZeros", "00012 1 0 0 0 0\n", "12.00"},
    {"PointThenExponent", "1.e5 1 0 0 0 0\n", "100000.00"},
};

INSTANTIATE_TEST_SUITE_P(Totals, TotalTest, testing::ValuesIn(totalCases), caseName<TotalCase>);

struct BadAnswerCase {
  const char* name;
  std::string answers;
  Asked lastAsked;
  std::string message;
  Input input = Input::Piped;
  Needs needs = Needs::Anything;
};

class BadAnswerTest : public testing::TestWithParam<BadAnswerCase> {};

TEST_P(BadAnswerTest, StopsAtTheQuestionAndSaysWhy) {
  const BadAnswerCase& bad = GetParam();
  SKIP_IF_UNAVAILABLE(bad.needs);
  const Outcome run = runWith(bad.answers, Output::Captured, bad.input);
  EXPECT_EQ(screenThrough(bad.lastAsked), run.out);
  EXPECT_EQ(bad.message, run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const BadAnswerCase badAnswerCases[] = {
    {"Letters", "abc\n", kitchenLength, notANumber(kitchenLength)},
    {"ExponentWithoutDigits", "12 10 1e\n", bedroomLength, notANumber(bedroomLength)},
    // A number followed by more than white space is a mistyped answer, not two.
    {"LettersAfterANumber", "12abc 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"UnitAfterANumber", "12m 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"TwoDecimalPoints", "9..5 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"ThreeParts", "1.2.3 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"Difference", "12-3 1 1 1 1 1\n", kitchenLength, notANumber(kitchenLength)},
    {"Sum", "5+3 1 1 1 1 1\n", kitchenLength, notANumber(kitchenLength)},
    {"DecimalComma", "9,5 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"TwoExponents", "1e5e5 10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"Semicolon", "12;10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    // Below tab, a control character is no white space.
    {"Backspace", "12\b10 11 9.5 8 7\n", kitchenLength, notANumber(kitchenLength)},
    {"SecondAnswerMistyped", "12 abc\n", kitchenWidth, notANumber(kitchenWidth)},
    {"LaterAnswerMistyped", "12 10 11 9..5 8 7\n", bedroomWidth, notANumber(bedroomWidth)},
    {"SixthAnswerMistyped", "12 10 11 9.5 8 7x\n", denWidth, notANumber(denWidth)},
    {"SixthAnswerTooLargeAtTheEnd", "12 10 11 9.5 8 1e400", denWidth, tooLarge(denWidth)},
    {"LargestDoubleThenALetter",
     "1.7976931348623157e308x\n",
     kitchenLength,
     notANumber(kitchenLength)},
    // Spelt out, infinity and NaN measure nothing, whichever library reads them.
    {"Infinity", "inf 1 1 1 1 1\n", kitchenLength, notANumber(kitchenLength)},
    {"NegativeInfinity", "12 -inf 1 1 1 1\n", kitchenWidth, notANumber(kitchenWidth)},
    {"NotANumber", "12 10 nan 1 1 1\n", bedroomLength, notANumber(bedroomLength)},
    {"InfinitySpeltInFull", "12 10 11 9.5 8 infinity\n", denWidth, notANumber(denWidth)},
    {"TooLarge", "12 10 11 1e400\n", bedroomWidth, tooLarge(bedroomWidth)},
    {"TooLargeNegative", "12 10 11 9.5 -1e400\n", denLength, tooLarge(denLength)},
    {"ManyDigitsTooLarge",
     "1" + std::string(40000, '0') + "\n",
     kitchenLength,
     tooLarge(kitchenLength)},
    {"LeadingZerosThenAnExponentBeyondAnyInteger",
     "0." + std::string(20000, '0') + "1e99999999999999999999999\n",
     kitchenLength,
     tooLarge(kitchenLength)},
    // Cut short by the end of the input, a number is still a mistyped answer.
    {"ExponentMarkAtTheEnd", "12 10 11 9.5 8 7e", denWidth, notANumber(denWidth)},
    {"ExponentSignAtTheEnd", "12 10 11 9.5 8 1e-", denWidth, notANumber(denWidth)},
    {"PlusAtTheEnd", "12 10 11 9.5 8 +", denWidth, notANumber(denWidth)},
    {"MinusAtTheEnd", "12 10 11 9.5 8 -", denWidth, notANumber(denWidth)},
    {"PointAtTheEnd", "12 10 11 9.5 8 .", denWidth, notANumber(denWidth)},
    {"MinusAndPointAtTheEnd", "12 10 11 9.5 8 -.", denWidth, notANumber(denWidth)},
    {"NoInput", "", kitchenLength, inputEnded(kitchenLength)},
    {"InputEndsEarly", "12 10 11 9.5 8\n", denWidth, inputEnded(denWidth)},
    {"OnlyBlanksLeft", "12 10 11 9.5 8 \n \t\n", denWidth, inputEnded(denWidth)},
    // A byte 0xFF is a character like any other: neither the end of the
    // input, which EOF would be as a signed char, nor white space.
    {"ByteFFAfterTheLastAnswer", "12 10 11 9.5 8 7\xff", denWidth, notANumber(denWidth)},
    {"ByteFFAsAnAnswer", "\xff\n", kitchenLength, notANumber(kitchenLength)},
    // Nor is a byte 0x1A, which ends a file only when read as text, or a
    // line that holds it alone, as Ctrl-Z then Enter ends input at a
    // Windows console: from a file or pipe, it is read as it is.
    {"Byte1AAfterTheLastAnswer", "12 10 11 9.5 8 7\x1a", denWidth, notANumber(denWidth)},
    {"CtrlZLineAsTheLastAnswer", "12 10 11 9.5 8\r\n\x1a\r\n", denWidth, notANumber(denWidth)},
    // Ended before it began, with no reason: none that an earlier call left.
    {"StandardInputDevNull", "", kitchenLength, inputEnded(kitchenLength), Input::DevNull},
    // The answers are all numbers, but their sum is none.
    {"InfiniteArea", "1e200 1e200 0 0 0 0\n", denWidth, totalTooLarge},
    {"NegativeInfiniteArea", "0 0 -1e200 1e200 0 0\n", denWidth, totalTooLarge},
    {"InfinityLessInfinity", "1e308 1e308 -1e308 1e308 0 0\n", denWidth, totalTooLarge},
    {"FiniteAreasInfiniteSum", "1e154 1e154 1e154 1e154 0 0\n", denWidth, totalTooLarge},
    // Added in order, kitchen and bedroom already overflow, though the den
    // would bring the sum back: with the x87 unit's wider exponent the total
    // would be 1e308.
    {"SumOverflowsBeforeTheDen", "1e308 1 1e308 1 -1e308 1\n", denWidth, totalTooLarge},
    {"StandardInputClosed",
     "",
     kitchenLength,
     cannotRead(kitchenLength, "Bad file descriptor"),
     Input::Closed,
     Needs::Posix},
    // The number's characters read, the read after them fails: the reason
    // is that read's, not that of converting the number.
    {"ReadFailsAfterANumber",
     "12",
     kitchenLength,
     cannotRead(kitchenLength, "Resource temporarily unavailable"),
     Input::NonBlocking,
     Needs::Posix},
    {"ReadFailsAfterATooLargeNumber",
     "1e400",
     kitchenLength,
     cannotRead(kitchenLength, "Resource temporarily unavailable"),
     Input::NonBlocking,
     Needs::Posix},
    {"ReadFailsAfterATooSmallNumber",
     "1e-400",
     kitchenLength,
     cannotRead(kitchenLength, "Resource temporarily unavailable"),
     Input::NonBlocking,
     Needs::Posix},
    {"StandardInputADirectory",
     "",
     kitchenLength,
     cannotRead(kitchenLength, "Is a directory"),
     Input::Directory,
     Needs::Posix},
    // An answer is a number by the program's grammar, not by what the C++
    // library reads: an optional sign, digits with at most one decimal
    // point, an optional exponent, then white space or the end. libstdc++
    // and libc++ read some of these differently.
    // The x cannot continue the 0.
    {"Hexadecimal", "0x10 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"HexadecimalWithAnExponent", "0x1p3 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"LargeExponentBeyondAnyInteger",
     "1e99999999999999999999 1 0 0 0 0\n",
     kitchenLength,
     tooLarge(kitchenLength)},
    // The x cannot continue the number, which is refused for it, however
    // large or small.
    {"OverflowThenALetter", "1e400x 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"UnderflowThenALetter", "1e-400x 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"NanWithAPayload", "nan(1) 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"InfinityInFull", "infinity 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"DecimalPointAlone", ". 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"SignAlone", "- 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
    {"ExponentSignWithoutDigits", "1e+ 1 0 0 0 0\n", kitchenLength, notANumber(kitchenLength)},
};

INSTANTIATE_TEST_SUITE_P(BadAnswers, BadAnswerTest, testing::ValuesIn(badAnswerCases),
                         caseName<BadAnswerCase>);

// The first line of a program's standard error, or what stands for none.
std::string firstLine(const std::string& text) {
  return text.empty() ? "nothing on standard error" : text.substr(0, text.find('\n'));
}

// An answer longer than the whole address space the program may use is read
// in the same small memory as any other. Some programs cannot run at all in
// an address space that small (one under the address sanitizer, which
// reserves more; an emulator, which the limit binds as well); one that cannot
// give the typical total there could show nothing of the long answer, and is
// skipped with what it did.
TEST(LongAnswerTest, IsReadWithinAnAddressSpaceLimit) {
  SKIP_IF_UNAVAILABLE(Needs::Posix);
  constexpr rlim_t mebibyte = 1UL << 20U;
  constexpr rlim_t addressSpace = 32 * mebibyte;
  if (!addressSpaceLimitEnforced(addressSpace)) {
    GTEST_SKIP() << "this system does not enforce RLIMIT_AS";
  }
  Invocation limited;
  limited.limits = {{RLIMIT_AS, addressSpace}};
  const Outcome typical = runWith("12 10 11 9.5 8 7\n", Output::Captured, Input::Piped, limited);
  if (typical.exitStatus != 0 || typical.out != typicalScreen) {
    GTEST_SKIP() << "the program cannot give the typical total in " << addressSpace / mebibyte
                 << " MiB of address space: exit status " << typical.exitStatus << ", "
                 << firstLine(typical.err);
  }
  const std::string longAnswer = "12." + std::string(addressSpace, '0');
  const Outcome run =
      runWith(longAnswer + "\n10 11 9.5 8 7\n", Output::Captured, Input::Piped, limited);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

// Where stacks are small, as under ulimit -s 64, the program still runs: it
// keeps nothing large on its stack.
TEST(StackLimitTest, SixtyFourKibibytesGiveTheTypicalTotal) {
  SKIP_IF_UNAVAILABLE(Needs::Posix);
  constexpr rlim_t kibibyte = 1U << 10U;
  constexpr rlim_t stack = 64 * kibibyte;
  Invocation limited;
  limited.limits = {{RLIMIT_STACK, stack}};
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Captured, Input::Piped, limited);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

// A word that the shell takes as it is.
std::string quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char character : word) {
    quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
  }
  return quoted + "'";
}

// The shell's exit status for the command, run with its streams on /dev/null,
// or -1 where no shell could run it or a signal ended it.
int shellStatus(const std::string& command) {
  const int status = std::system(("{ " + command + "; } </dev/null >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the shell says of a command it cannot find.
constexpr int commandNotFound = 127;

// German has a decimal comma, with which 9.5 would be misread and 280.50
// written otherwise, and translations of the system's reasons. The locale is
// built for the tests, as few machines have it; a static program finds it
// through LOCPATH as a dynamic one does, and Wine hands it to a Windows one.
class GermanLocaleTest : public testing::Test {
 protected:
  // Built once in the tests' tree and kept, as localedef takes a second and
  // CTest runs each test in a process of its own: built aside, then renamed
  // into place, so that runs side by side never see half of it.
  static void SetUpTestSuite() {
    localedefStatus = 0;
    if (!std::filesystem::exists(locales())) {
      const std::filesystem::path aside = locales().string() + "." + std::to_string(getpid());
      std::filesystem::create_directories(aside);
      localedefStatus =
          shellStatus("localedef -i de_DE -f UTF-8 " + quoted((aside / german).string()));
      if (localedefStatus == 0) {
        std::error_code builtBeside;  // by a run beside this one, which is as good
        std::filesystem::rename(aside, locales(), builtBeside);
      }
      std::filesystem::remove_all(aside);
    }
    if (localedefStatus == 0) {
      // As the program gets them, through the environment.
      std::string settings;
      for (const std::string& setting : inGerman().settings) {
        settings += quoted(setting) + " ";
      }
      decimalCommaStatus = shellStatus("[ \"$(env " + settings + "locale decimal_point)\" = , ]");
    }
  }

  void SetUp() override {
    if (localedefStatus == commandNotFound) {
      GTEST_SKIP() << "localedef cannot be run here (Debian package locales)";
    }
    if (localedefStatus != 0) {
      GTEST_SKIP() << "localedef could not build " << german << " here: exit status "
                   << localedefStatus;
    }
    // Else a program that applied the locale would pass all the same.
    ASSERT_EQ(0, decimalCommaStatus)
        << "the settings given to the program name no locale with a decimal comma";
  }

  // Named for the C library, which may not read a locale that another built.
  static std::filesystem::path locales() {
    std::string library = "spanwright-locales";
#ifdef _CS_GNU_LIBC_VERSION
    // Its size, then itself, with a NUL that the name leaves out.
    std::string version(confstr(_CS_GNU_LIBC_VERSION, nullptr, 0), '\0');
    if (!version.empty()) {
      confstr(_CS_GNU_LIBC_VERSION, version.data(), version.size());
      library += "-" + version.substr(0, version.size() - 1);
    }
#endif
    std::replace(library.begin(), library.end(), ' ', '-');
    return std::filesystem::path(SPANWRIGHT_BUILT_PROGRAM).parent_path() / library;
  }

  static Invocation inGerman() {
    Invocation settings;
    settings.settings = {"LOCPATH=" + locales().string(), std::string("LC_ALL=") + german};
    return settings;
  }

  static constexpr const char* german = "de_DE.UTF-8";
  static int localedefStatus;
  static int decimalCommaStatus;
};

int GermanLocaleTest::localedefStatus = -1;
int GermanLocaleTest::decimalCommaStatus = -1;

TEST_F(GermanLocaleTest, NumbersKeepTheirDecimalPoint) {
  const Outcome run = runWith("12 10 11 9.5 8 7\n", Output::Captured, Input::Piped, inGerman());
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exitStatus);
}

// Translated, the reason would read "Ist ein Verzeichnis".
TEST_F(GermanLocaleTest, ReasonsStayInEnglish) {
  SKIP_IF_UNAVAILABLE(Needs::Posix);
  if (!std::filesystem::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo")) {
    GTEST_SKIP() << "no German translation of the system's reasons (Debian package libc-l10n)";
  }
  const Outcome run = runWith("", Output::Captured, Input::Directory, inGerman());
  EXPECT_EQ(cannotRead(kitchenLength, "Is a directory"), run.err);
  EXPECT_EQ(1, run.exitStatus);
}

struct SharedInputCase {
  const char* name;
  std::string answers;
  std::string unread;
};

class SharedInputTest : public testing::TestWithParam<SharedInputCase> {};

// As in { spanwright; cat; } < answers: what follows the sixth answer stays
// in the file for the next command, from the white space that ends it.
TEST_P(SharedInputTest, WhatFollowsTheSixthAnswerStaysForTheNextReader) {
  const Outcome run = runWith(GetParam().answers, Output::Captured, Input::File);
  EXPECT_EQ(typicalScreen, run.out);
  EXPECT_EQ(GetParam().unread, run.unread);
  EXPECT_EQ(0, run.exitStatus);
}

// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const SharedInputCase sharedInputCases[] = {
    {"Text", "12 10 11 9.5 8 7\nfor the next reader\n", "\nfor the next reader\n"},
    // Counted as any other byte, not as the end of what is left.
    {"ByteFF", "12 10 11 9.5 8 7\n\xff for the next reader\n", "\n\xff for the next reader\n"},
    // Each byte counted as read, a carriage return too.
    {"CrlfLineEnds",
     "12\r\n10\r\n11\r\n9.5\r\n8\r\n7\r\nfor the next reader\r\n",
     "\r\nfor the next reader\r\n"},
    // More blanks than one read takes, so that the answers come in a later
    // one: only what that read left goes back.
    {"AfterManyBlanks",
     std::string(200000, ' ') + "12 10 11 9.5 8 7\nfor the next reader\n",
     "\nfor the next reader\n"},
};

INSTANTIATE_TEST_SUITE_P(NextReaders, SharedInputTest, testing::ValuesIn(sharedInputCases),
                         caseName<SharedInputCase>);

struct WriteFailureCase {
  const char* name;
  Output output;
  std::string message;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  Needs needs = Needs::Anything;
  std::string written{};  // what reached a captured output before the failure
  std::string answers{};  // on an input that stays open after them
};

class WriteFailureTest : public testing::TestWithParam<WriteFailureCase> {};

// Nobody sees what could not be written, so nobody will answer it: waiting on
// an input that stays open would hang the run for good.
TEST_P(WriteFailureTest, EndsTheRunAtOnce) {
  SKIP_IF_UNAVAILABLE(GetParam().needs);
  if (GetParam().output == Output::Full && access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  Invocation limited;
  if (GetParam().fileSizeLimit != RLIM_INFINITY) {
    // write(2) then fails with EFBIG instead of the signal.
    limited.limits = {{RLIMIT_FSIZE, GetParam().fileSizeLimit}};
    limited.ignoredSignals = {SIGXFSZ};
  }
  const Outcome run = runWith(GetParam().answers, GetParam().output, Input::StaysOpen, limited);
  if (GetParam().output == Output::Captured) {
    EXPECT_EQ(GetParam().written, run.out);
  }
  EXPECT_EQ(GetParam().message, run.err);
  EXPECT_EQ(1, run.exitStatus);
}

// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const WriteFailureCase writeFailureCases[] = {
    {"FullDisk", Output::Full, writeError("No space left on device")},
    {"ClosedOutput", Output::Closed, writeError("Bad file descriptor")},
    // Line-buffered, so the greeting fails as it is written, not when flushed.
    {"HungUpTerminal",
     Output::HungUpTerminal,
     writeError("Input/output error"),
     RLIM_INFINITY,
     Needs::Terminal},
    // The greeting fits; the first question does not.
    {"FirstQuestionBeyondAFileSizeLimit",
     Output::Captured,
     writeError("File too large"),
     greeting.size(),
     Needs::Posix,
     greeting},
    // Room for every question, none for the total line.
    {"TotalLineBeyondAFileSizeLimit",
     Output::Captured,
     writeError("File too large"),
     screenThrough(denWidth).size(),
     Needs::Posix,
     screenThrough(denWidth),
     "12 10 11 9.5 8 7\n"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailureTest, testing::ValuesIn(writeFailureCases),
                         caseName<WriteFailureCase>);

struct TerminalCase {
  const char* name;
  std::vector<const char*> answers;
  TerminalSetup setup;
  std::string screen;
  std::string errFile{};  // where standard error is a file
  std::string outFile{};  // where standard output is one
};

class TerminalMessageTest : public testing::TestWithParam<TerminalCase> {};

// Neither glued to a question nor after a blank line: on the terminal that
// shows the dialogue, a message starts the line that the cursor stands on,
// or the next one; elsewhere it needs no line of its own. The screen shows
// what is typed on it, as the terminal echoes it; Ctrl-D (\x04) shows
// nothing. Enter is typed as a keyboard sends it, a carriage return (\r),
// which the terminal hands over as a newline (ICRNL) and echoes as one; a
// typed \n is Ctrl-J.
TEST_P(TerminalMessageTest, StartsALineOfItsOwn) {
  const TerminalCase& terminal = GetParam();
  SKIP_IF_UNAVAILABLE(terminal.setup.stopAt ? Needs::WaitSeen : Needs::Terminal);
  const TerminalOutcome run =
      runOnTerminal({terminal.answers.begin(), terminal.answers.end()}, terminal.setup);
  EXPECT_EQ(terminal.screen, run.screen);
  EXPECT_EQ(terminal.errFile, run.errFile);
  EXPECT_EQ(terminal.outFile, run.outFile);
  EXPECT_EQ(1, run.exitStatus);
}

const std::string& asked(Asked question) { return questions[question].text; }

const TerminalSetup typedHere;
const TerminalSetup piped = typedHere.typedOn(Keyboard::Pipe);
// As a pipe carries them, lines as a file holds them.
const std::vector<const char*> answeredOnePerLine = {"12\n", "10\n", "11\n", "9.5\n", "8\n", "7\n"};
// Ctrl-V then Ctrl-M, typed as \x16\r: a carriage return that the terminal
// does not turn into a newline, echoed as ^M once the ^ of Ctrl-V is taken
// back.
const std::string literalCarriageReturnEchoed = "^\b^M";

// Outside canonical mode, Linux echoes a typed Ctrl-J as ^J where control
// characters show as such, which ends no line, so the message then starts
// one; the BSDs echo it as a newline. Enter is echoed as a newline on both.
#ifdef __linux__
const std::string ctrlJEchoedOutsideCanonicalMode = "^J\n";
#else
const std::string ctrlJEchoedOutsideCanonicalMode = "\n";
#endif

// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const TerminalCase terminalCases[] = {
    {"CtrlDAtTheFirstQuestion",
     {"\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "\n" + inputEnded(kitchenLength)},
    {"BlankLineThenCtrlD",
     {"\r\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "\n" + inputEnded(kitchenLength)},
    // The blanks stand after the question, on its line.
    {"BlanksThenCtrlD",
     {"  \x04\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "  \n" + inputEnded(kitchenLength)},
    {"CtrlDAfterATypedAnswer",
     {"12\r", "\x04"},
     typedHere,
     screenThrough(kitchenLength) + "12\n" + asked(kitchenWidth) + "\n" + inputEnded(kitchenWidth)},
    // Each Enter moved the cursor: the second left it on a line of its own.
    {"BlankLineThenCtrlDAtALaterQuestion",
     {"12\r", "\r\x04"},
     typedHere,
     screenThrough(kitchenLength) + "12\n" + asked(kitchenWidth) + "\n" + inputEnded(kitchenWidth)},
    // A carriage return typed in the answer's line ends no line.
    {"CtrlDAfterACarriageReturnInTheAnswer",
     {"12\x16\r\r", "\x04"},
     typedHere,
     screenThrough(kitchenLength) + "12" + literalCarriageReturnEchoed + "\n" +
         asked(kitchenWidth) + "\n" + inputEnded(kitchenWidth)},
    {"TypedAnswerMistyped",
     {"12abc\r"},
     typedHere,
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    {"BlankLineThenAMistypedAnswer",
     {"\r12abc\r"},
     typedHere,
     greeting + asked(kitchenLength) + "\n12abc\n" + notANumber(kitchenLength)},
    {"SecondTypedAnswerMistyped",
     {"12\r", "abc\r"},
     typedHere,
     screenThrough(kitchenLength) + "12\n" + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    {"MistypedAnswerTypedBeforeItsQuestion",
     {"12 abc\r"},
     typedHere,
     greeting + asked(kitchenLength) + "12 abc\n" + asked(kitchenWidth) + "\n" +
         notANumber(kitchenWidth)},
    // An Enter that the terminal does not echo moves no cursor.
    {"MistypedAnswerWithEchoOff",
     {"12abc\r"},
     typedHere.echoOff(),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"TotalTooLargeAfterAnswersTypedInOneLine",
     {"1e200 1e200 0 0 0 0\r"},
     typedHere,
     greeting + asked(kitchenLength) + "1e200 1e200 0 0 0 0\n" +
         questionsAsked(kitchenWidth, denWidth) + "\n" + totalTooLarge},
    {"TotalTooLargeAfterAnswersTypedOnePerLine",
     {"1e200\r", "1e200\r", "0\r", "0\r", "0\r", "0\r"},
     typedHere,
     screenThrough(kitchenLength) + "1e200\n" + asked(kitchenWidth) + "1e200\n" +
         asked(bedroomLength) + "0\n" + asked(bedroomWidth) + "0\n" + asked(denLength) + "0\n" +
         asked(denWidth) + "0\n" + totalTooLarge},
    // /dev/tty is the same terminal under a device number of its own.
    {"CtrlDWithErrorsOnDevTty",
     {"\x04"},
     typedHere.errorsOpened(Opened::DevTty),
     greeting + asked(kitchenLength) + "\n" + inputEnded(kitchenLength)},
    {"CtrlDWithOutputOnDevTty",
     {"\x04"},
     typedHere.outputOpened(Opened::DevTty),
     greeting + asked(kitchenLength) + "\n" + inputEnded(kitchenLength)},
    {"SecondTypedAnswerMistypedWithInputOnDevTty",
     {"12\r", "abc\r"},
     typedHere.inputOpened(Opened::DevTty),
     screenThrough(kitchenLength) + "12\n" + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    // Nothing typed: the question still stands on the line.
    {"TerminalCannotBeRead",
     {},
     typedHere.inputOpened(Opened::WriteOnly),
     greeting + asked(kitchenLength) + "\n" + cannotRead(kitchenLength, "Bad file descriptor")},
    // Typed before the question showed, the Enter moved the cursor before it.
    {"MistypedAnswerTypedAhead",
     {},
     typedHere.typedBeforeTheStart("12abc\r"),
     "12abc\n" + greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"BlankLineAndMistypedAnswerTypedAhead",
     {},
     typedHere.typedBeforeTheStart("\r12abc\r"),
     "\n12abc\n" + greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"BlankLineTypedAheadThenAMistypedAnswer",
     {"12abc\r"},
     typedHere.typedBeforeTheStart("\r"),
     "\n" + greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    // Typed there, the Enter moves the cursor on the other terminal only.
    {"AnswersTypedOnAnotherTerminal",
     {"12\r", "abc\r"},
     typedHere.typedOn(Keyboard::OtherTerminal),
     screenThrough(kitchenWidth) + "\n" + notANumber(kitchenWidth)},
    {"AnswersTypedOnTheControllingTerminal",
     {"12\r", "abc\r"},
     typedHere.typedOn(Keyboard::ControllingTerminal),
     screenThrough(kitchenWidth) + "\n" + notANumber(kitchenWidth)},
    {"MistypedFirstAnswerFromAPipe",
     {"12abc\n"},
     piped,
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"MistypedAnswerFromAPipe",
     {"12 abc\n"},
     piped,
     screenThrough(kitchenWidth) + "\n" + notANumber(kitchenWidth)},
    // Only the terminal needs the message on a line of its own.
    {"MistypedAnswerWithErrorsToAFile",
     {"12abc\n"},
     piped.errorsOpened(Opened::File),
     screenThrough(kitchenLength),
     notANumber(kitchenLength)},
    // The question went to the file, so the cursor stands where the shell
    // left it.
    {"MistypedAnswerWithOutputToAFile",
     {"12abc\n"},
     piped.outputOpened(Opened::File),
     notANumber(kitchenLength),
     "",
     screenThrough(kitchenLength)},
    // Nothing could be shown, so the cursor stands where the shell left it.
    {"NothingShown", {}, piped.outputOpened(Opened::ReadOnly), writeError("Bad file descriptor")},
    // Typed while the output was stopped with Ctrl-S, both answers were
    // echoed before the second question could show.
    {"SecondAnswerMistypedWhileOutputWasStopped",
     {"12\r", "abc\r"},
     typedHere.outputStoppedAt(kitchenLength),
     screenThrough(kitchenLength) + "12\nabc\n" + asked(kitchenWidth) + "\n" +
         notANumber(kitchenWidth)},
    // Stopped, the terminal refuses the second question to a standard output
    // that does not wait; the message, which does, still finds the cursor
    // after the first.
    {"QuestionRefusedByAStoppedTerminal",
     {"12\n"},
     piped.outputOpened(Opened::NonBlocking).outputStoppedAt(kitchenLength),
     screenThrough(kitchenLength) + "\n" + writeError("Resource temporarily unavailable")},
    {"TotalRefusedByAStoppedTerminal",
     answeredOnePerLine,
     piped.outputOpened(Opened::NonBlocking).outputStoppedAt(denWidth),
     screenThrough(denWidth) + "\n" + writeError("Resource temporarily unavailable")},
    // The total's line is lost, and the message goes to the file.
    {"TotalLostToATerminalThatHangsUp",
     answeredOnePerLine,
     piped.errorsOpened(Opened::File).hangsUpBeforeLastAnswer(),
     screenThrough(denWidth),
     writeError("Input/output error")},
    // Only the Enter is echoed, and it leaves the cursor on a line of its own.
    {"MistypedAnswerWithOnlyNewlinesEchoed",
     {"12abc\r"},
     typedHere.echoOnlyNewlines(),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    // With no Enter, nothing at all is echoed.
    {"NoNumberHandedOverByCtrlDWithOnlyNewlinesEchoed",
     {"abc\x04"},
     typedHere.echoOnlyNewlines(),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    // What the echo does when the answer is typed decides, not what it did
    // when the question showed.
    {"MistypedAnswerAfterEchoSwitchedOff",
     {"12abc\r"},
     typedHere.echoSwitchedAt(kitchenLength),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"MistypedAnswerAfterEchoSwitchedOn",
     {"12abc\r"},
     typedHere.echoOff().echoSwitchedAt(kitchenLength),
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    // The Enter after the blank ends the answer's line, and no more.
    {"SecondAnswerMistypedAfterABlankAndEnter",
     {"12 \r", "abc\r"},
     typedHere,
     screenThrough(kitchenLength) + "12 \n" + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    // Both lines were echoed before the questions showed, which then stand
    // on one line.
    {"AnswerWithBlanksAndAMistypedAnswerTypedAhead",
     {},
     typedHere.typedBeforeTheStart("12   \ra\r"),
     "12   \na\n" + screenThrough(kitchenWidth) + "\n" + notANumber(kitchenWidth)},
    {"BlankLineTypedAheadThenABlankLineAndCtrlD",
     {"\r\x04"},
     typedHere.typedBeforeTheStart("\r"),
     "\n" + greeting + asked(kitchenLength) + "\n" + inputEnded(kitchenLength)},
    // The carriage return is white space; the second Ctrl-D ends the input.
    {"LiteralCarriageReturnThenCtrlDTwice",
     {"\x16\r\x04\x04"},
     typedHere,
     greeting + asked(kitchenLength) + literalCarriageReturnEchoed + "\n" +
         inputEnded(kitchenLength)},
    // Ctrl-D hands over a line that no Enter ended, so the cursor stays on it.
    {"NoNumberHandedOverByCtrlD",
     {"abc\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "abc\n" + notANumber(kitchenLength)},
    {"NoNumberAndATabHandedOverByCtrlD",
     {"ab\t\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "ab\t\n" + notANumber(kitchenLength)},
    {"MistypedAnswerHandedOverByCtrlD",
     {"12abc\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    // The next question follows the answer on its line, and the Enter typed
    // after it ends that line.
    {"AnswerAndABlankHandedOverByCtrlD",
     {"12 \x04", "abc\r"},
     typedHere,
     screenThrough(kitchenLength) + "12 " + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    {"AnswerAndATabHandedOverByCtrlD",
     {"12\t\x04", "abc\r"},
     typedHere,
     screenThrough(kitchenLength) + "12\t" + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    // The 10 waits for the character after it, which the abc continues.
    {"AnswerAndDigitsHandedOverByCtrlD",
     {"12 10\x04", "abc\r"},
     typedHere,
     screenThrough(kitchenLength) + "12 10" + asked(kitchenWidth) + "abc\n" +
         notANumber(kitchenWidth)},
    {"NoNumberEndedByAnEolCharacter",
     {"abc;"},
     typedHere.linesAlsoEndedBy(';'),
     greeting + asked(kitchenLength) + "abc;\n" + notANumber(kitchenLength)},
    // Under -icrnl, Enter's carriage return ends no line: Ctrl-D hands it
    // over, echoed as ^M.
    {"CarriageReturnKeptThenCtrlD",
     {"abc\r\x04"},
     typedHere.carriageReturnsKept(),
     greeting + asked(kitchenLength) + "abc^M\n" + notANumber(kitchenLength)},
    // Echoed as it is, the carriage return takes the cursor back to the
    // question's first column: the message still needs a line below, or it
    // would write over the question.
    {"CarriageReturnKeptAndEchoedRawThenCtrlD",
     {"abc\r\x04"},
     typedHere.carriageReturnsKept().controlsEchoedRaw(),
     greeting + asked(kitchenLength) + "abc\r\n" + notANumber(kitchenLength)},
    // Handed over as typed, with no Enter to come.
    {"NoNumberHandedOverAsTyped",
     {"a"},
     typedHere.charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + "a\n" + notANumber(kitchenLength)},
    // Enter is echoed as a newline outside canonical mode too.
    {"MistypedAnswerEnteredAndHandedOverAsTyped",
     {"12abc\r"},
     typedHere.charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    {"MistypedAnswerEnteredAndHandedOverAsTypedWithControlsEchoedRaw",
     {"12abc\r"},
     typedHere.charactersHandedOverAsTyped().controlsEchoedRaw(),
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    {"ExponentWithoutDigitsEnteredAndHandedOverAsTyped",
     {"1e\r"},
     typedHere.charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + "1e\n" + notANumber(kitchenLength)},
    {"PointAloneEnteredAndHandedOverAsTyped",
     {".\r"},
     typedHere.charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + ".\n" + notANumber(kitchenLength)},
    {"MinusAloneEnteredAndHandedOverAsTyped",
     {"-\r"},
     typedHere.charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + "-\n" + notANumber(kitchenLength)},
    // Handed over in one read; and, fewer than three, once the terminal's
    // timer has run out.
    {"ExponentWithoutDigitsEnteredAndHandedOverInThrees",
     {"1e\r"},
     typedHere.charactersHandedOverInGroups(3, 10),
     greeting + asked(kitchenLength) + "1e\n" + notANumber(kitchenLength)},
    {"MinusAloneEnteredAndHandedOverInThrees",
     {"-\r"},
     typedHere.charactersHandedOverInGroups(3, 1),
     greeting + asked(kitchenLength) + "-\n" + notANumber(kitchenLength)},
    {"TotalTooLargeAfterAnswersEnteredAndHandedOverAsTyped",
     {"1e300\r", "1e300\r", "1\r", "1\r", "1\r", "1\r"},
     typedHere.charactersHandedOverAsTyped(),
     screenThrough(kitchenLength) + "1e300\n" + asked(kitchenWidth) + "1e300\n" +
         asked(bedroomLength) + "1\n" + asked(bedroomWidth) + "1\n" + asked(denLength) + "1\n" +
         asked(denWidth) + "1\n" + totalTooLarge},
    // Where Enter's carriage return stays one, a newline can only be Ctrl-J.
    {"MistypedAnswerEndedByCtrlJAndHandedOverAsTyped",
     {"12abc\n"},
     typedHere.charactersHandedOverAsTyped().carriageReturnsKept(),
     greeting + asked(kitchenLength) + "12abc" + ctrlJEchoedOutsideCanonicalMode +
         notANumber(kitchenLength)},
    {"MistypedAnswerEndedByCtrlJAndHandedOverAsTypedWithControlsEchoedRaw",
     {"12abc\n"},
     typedHere.charactersHandedOverAsTyped().carriageReturnsKept().controlsEchoedRaw(),
     greeting + asked(kitchenLength) + "12abc\n" + notANumber(kitchenLength)},
    // ECHONL works in canonical mode only.
    {"MistypedAnswerHandedOverAsTypedWithOnlyNewlinesEchoed",
     {"12abc\r"},
     typedHere.echoOnlyNewlines().charactersHandedOverAsTyped(),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    {"NoNumberHandedOverAsTypedWithOutputToAFile",
     {"a"},
     typedHere.charactersHandedOverAsTyped().outputOpened(Opened::File),
     "a\n" + notANumber(kitchenLength),
     "",
     screenThrough(kitchenLength)},
    {"SecondAnswerMistypedAndHandedOverAsTyped",
     {"12\r", "x"},
     typedHere.charactersHandedOverAsTyped().controlsEchoedRaw(),
     screenThrough(kitchenLength) + "12\n" + asked(kitchenWidth) + "x\n" +
         notANumber(kitchenWidth)},
    // Nothing is typed at the questions that the first line answers.
    {"TotalTooLargeAfterALastAnswerHandedOverByCtrlD",
     {"1e200 1e200 0 0 0\r", "", "", "", "", "0 \x04"},
     typedHere,
     greeting + asked(kitchenLength) + "1e200 1e200 0 0 0\n" +
         questionsAsked(kitchenWidth, denWidth) + "0 \n" + totalTooLarge},
    // The questions went to the file, but the echo still moved the cursor.
    {"NoNumberHandedOverByCtrlDWithOutputToAFile",
     {"abc\x04"},
     typedHere.outputOpened(Opened::File),
     "abc\n" + notANumber(kitchenLength),
     "",
     screenThrough(kitchenLength)},
    // Nothing moved the cursor from where the shell left it.
    {"CtrlDAtOnceWithOutputToAFile",
     {"\x04"},
     typedHere.outputOpened(Opened::File),
     inputEnded(kitchenLength),
     "",
     screenThrough(kitchenLength)},
    {"CtrlDAtOnceWithOutputToAFileAndOnlyNewlinesEchoed",
     {"\x04"},
     typedHere.echoOnlyNewlines().outputOpened(Opened::File),
     inputEnded(kitchenLength),
     "",
     screenThrough(kitchenLength)},
    // The Enter's newline was echoed, and what Ctrl-D handed over after it
    // was not.
    {"EnterThenNoNumberHandedOverByCtrlDWithOnlyNewlinesEchoed",
     {"\rabc\x04"},
     typedHere.echoOnlyNewlines(),
     greeting + asked(kitchenLength) + "\n" + notANumber(kitchenLength)},
    // The second question went to the file after the whole line was
    // echoed, so the echo leaves the cursor after abc.
    {"AnswerAndNoNumberHandedOverByCtrlDWithOutputToAFile",
     {"12 abc\x04"},
     typedHere.outputOpened(Opened::File),
     "12 abc\n" + notANumber(kitchenWidth),
     "",
     screenThrough(kitchenWidth)},
    {"BlankLineAndBlanksThenCtrlDTwice",
     {"\r  \x04\x04"},
     typedHere,
     greeting + asked(kitchenLength) + "\n  \n" + inputEnded(kitchenLength)},
};

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalMessageTest, testing::ValuesIn(terminalCases),
                         caseName<TerminalCase>);

// One write(2) of the whole line, so that a message stays whole where others
// write to standard error too: with the screen's output stopped, the
// program waits in the write of the message, which is given every byte.
TEST(MessageWriteTest, IsOneWriteOfTheWholeLine) {
  SKIP_IF_UNAVAILABLE(Needs::WaitSeen);
  const TerminalOutcome run = runOnTerminal(
      {"12\n"}, piped.outputOpened(Opened::NonBlocking).outputStoppedAt(kitchenLength));
  const std::string line = "\n" + writeError("Resource temporarily unavailable");
  EXPECT_EQ(screenThrough(kitchenLength) + line, run.screen);
  EXPECT_EQ(line.size(), run.heldBackWrite);
  EXPECT_EQ(1, run.exitStatus);
}

// A line of the screen as found on it: a terminal ends lines in \r\n.
std::string withoutNewlines(const std::string& text) {
  const std::size_t first = text.find_first_not_of('\n');
  return text.substr(first, text.find_last_not_of('\n') + 1 - first);
}

// Answers each question only once it is on the screen, each answer ended
// as the console ends a line. Returns what did not appear in time, or ""
// when every question and the total did.
std::string answerEachQuestionWhenAsked(const Connection& connection, const std::string& enter) {
  const std::array<std::string, 6> answers = {"12", "10", "11", "9.5", "8", "7"};
  std::string seen;
  std::size_t from = 0;
  for (std::size_t question = 0; question < answers.size(); ++question) {
    std::string text = withoutNewlines(questions.at(question).text);
    from = readUntil(connection.reads(), seen, from, text);
    if (from == std::string::npos) {
      return text;
    }
    const std::string answer = answers.at(question) + enter;
    if (write(connection.writes(), answer.data(), answer.size()) !=
        static_cast<ssize_t>(answer.size())) {
      return "room for the answer to " + text;
    }
  }
  const std::string total = withoutNewlines(totalLine("280.50"));
  return readUntil(connection.reads(), seen, from, total) == std::string::npos ? total : "";
}

struct ConsoleCase {
  const char* name;
  Console console;
  const char* enter;  // what ends an answer's line there
  Needs needs;
};

class WaitingTest : public testing::TestWithParam<ConsoleCase> {};

TEST_P(WaitingTest, EachQuestionIsShownBeforeTheProgramWaitsForItsAnswer) {
  SKIP_IF_UNAVAILABLE(GetParam().needs);
  Connection connection = connect(GetParam().console);
  ASSERT_TRUE(connection.testReads);
  Child program = startOn(connection);

  // A program left waiting is killed as the test ends.
  const std::string missing = answerEachQuestionWhenAsked(connection, GetParam().enter);
  EXPECT_EQ("", missing) << "was not on the screen while the program waited";
  if (missing.empty()) {
    EXPECT_EQ(0, program.waitForExit());
  }
}

// NOLINTNEXTLINE(modernize-avoid-c-arrays): built in place
const ConsoleCase consoleCases[] = {
    {"Pipe", Console::Pipe, "\n", Needs::Anything},
    // A carriage return is white space like any other: the answer before it
    // is whole, whatever comes next, and nothing need come for the next
    // question to show.
    {"PipeWithCarriageReturns", Console::Pipe, "\r", Needs::Anything},
    {"Terminal", Console::Terminal, "\r", Needs::Terminal},  // Enter
};

INSTANTIATE_TEST_SUITE_P(Consoles, WaitingTest, testing::ValuesIn(consoleCases),
                         caseName<ConsoleCase>);

}  // namespace

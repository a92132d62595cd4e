// The nearest double to a decimal, however many digits or however large an
// exponent it has, from the C library of each platform the tests run on.

#include "decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "named_cases.h"

namespace {

// A number as the reader takes one: a sign, digits, a point, an exponent.
double nearestDouble(const std::string& number) {
  Decimal decimal;
  bool afterThePoint = false;
  bool inTheExponent = false;
  for (const char character : number) {
    if (character == '-') {
      inTheExponent ? decimal.setExponentNegative() : decimal.setNegative();
    } else if (character == '.') {
      afterThePoint = true;
    } else if (character == 'e') {
      inTheExponent = true;
    } else if (inTheExponent) {
      decimal.addExponentDigit(character - '0');
    } else {
      decimal.addDigit(character - '0', afterThePoint);
    }
  }
  return decimal.nearestDouble();
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// 1 + 2^-53, halfway between 1 and the next double.
const std::string halfwayAboveOne = "1.00000000000000011102230246251565404236316680908203125";

// 2^-1075, halfway between 0 and the smallest subnormal, after its 323 zeros.
const std::string smallestHalfway =
    "0." + std::string(323, '0') +
    "247032822920623272088284396434110686182529901307162382212792841250337753635104375932649918"
    "180817996189898282347722858865463328355177969898199387398005390939063150356595155702263922"
    "908583924491051844359318028499365361525003193704576782492193656236698636584807570015857692"
    "699037063119282795585513329278343384093519780155312465972635795746227664652728272200563740"
    "064854999770965994704540208281662262378573934507363390079677619305775067401763246736009689"
    "513405355374585166611342237666786041621596804619144672918403005300575308490487653917113865"
    "916462395249126236538818796362393732804238910186723484976682350898633885879256283027559956"
    "575244555072551893136908362547791869486679949683240497058210285131854513962138377228261454"
    "37693412532098591327667236328125";

// (2^53 - 1) x 2^-1075, halfway between the largest subnormal and the
// smallest normal double, in all its 768 significant digits.
const std::string longestHalfway =
    "0." + std::string(307, '0') +
    "222507385850720113605740979670913197593481954635164564802342610972482222202107694551652952"
    "390813508791414915891303962110687008643869459464552765720740782062174337998814106326732925"
    "355228688137214901298112245145188984905722230728525513315575501591439747639798341180199932"
    "396254828901710708185069063066665599493827577257201576306269066333264756530000924588831643"
    "303777979186961204949739037782970490505108060994073026293712895895000358379996720725430436"
    "028407889577179615094551674824347103070260914462157228988025818254518032570701886087211312"
    "807951223342628836862232150377566662250398253433597456888442390026549819838548794829220689"
    "472168983109969836584681402285424333066033985088644580400103493397042756718644338377048603"
    "786162277173854562306587467901408672332763671875";

// 2^1024 - 2^970, halfway between the largest double and 2^1024.
const std::string largestHalfway =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
    "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
    "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
    "342711559699508093042880177904174497792";

struct NearestCase {
  const char* name;
  std::string number;
  double nearest;
};

class NearestDoubleTest : public testing::TestWithParam<NearestCase> {};

TEST_P(NearestDoubleTest, IsTheExactValueRoundedOnce) {
  const double nearest = nearestDouble(GetParam().number);
  EXPECT_EQ(GetParam().nearest, nearest);
  EXPECT_EQ(std::signbit(GetParam().nearest), std::signbit(nearest));
}

const std::vector<NearestCase> nearestCases = {
    // MinGW-w64's strtod stops an exponent at 19,999 each way.
    {"ZerosThenTheirExponent", "1" + std::string(20000, '0') + "e-20000", 0x1p+0},
    {"FortyThousandZerosThenTheirExponent", "1" + std::string(40000, '0') + "e-40000", 0x1p+0},
    {"LeadingZerosThenTheirExponent",
     "0." + std::string(20000, '0') + "1e20000",
     0x1.999999999999ap-4},
    // Exactly halfway, rounded to the even neighbour, however many zeros
    // follow; past halfway by a digit a thousand places on, rounded up.
    {"HalfwayRoundedDownToEven", halfwayAboveOne + std::string(2000, '0'), 0x1p+0},
    {"PastHalfwayByThe1000thDigit",
     halfwayAboveOne + std::string(945, '0') + "1",
     0x1.0000000000001p+0},
    {"SmallestHalfwayRoundedToZero", smallestHalfway, 0.0},
    {"PastTheSmallestHalfwayByThe1000thDigit",
     smallestHalfway + std::string(247, '0') + "1",
     0x1p-1074},
    // Its 768th digit decides: the first 767 round down.
    {"LongestHalfwayRoundedUpToEven", longestHalfway, 0x1p-1022},
    {"LargestHalfwayRoundedUpToInfinity", largestHalfway, infinity},
    // ...7791.999... to 999 digits, below halfway: the kept digits and a
    // sticky one stay below it.
    {"JustBelowTheLargestHalfway",
     largestHalfway.substr(0, largestHalfway.size() - 1) + "1." + std::string(690, '9'),
     0x1.fffffffffffffp+1023},
    {"ExponentBeyondAnyInteger", "1e99999999999999999999999", infinity},
    {"NegativeExponentBeyondAnyInteger", "1e-99999999999999999999999", 0.0},
    {"ZerosThenAnExponentBeyondAnyInteger",
     "1" + std::string(20000, '0') + "e-99999999999999999999999",
     0.0},
    {"NegativeZeroWithAnExponentBeyondAnyInteger", "-0e99999999999999999999999", -0.0},
    {"NegativeUnderflow", "-1e-400", -0.0},
};

INSTANTIATE_TEST_SUITE_P(Numbers, NearestDoubleTest, testing::ValuesIn(nearestCases),
                         caseName<NearestCase>);

}  // namespace

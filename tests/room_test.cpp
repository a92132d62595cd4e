/*
 * Applies each row's setter calls, in order, to a new Room and compares the area read afterwards
 * with the row's expected value.
 */
#include "room.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "named_cases.h"

namespace {

using Setter = void (Room::*)(double);

struct AreaCase {
  const char* name;
  // Made in this order, so a row can repeat a setter or call none.
  std::vector<std::pair<Setter, double>> calls;
  double area;
};

class RoomAreaTest : public testing::TestWithParam<AreaCase> {};

TEST_P(RoomAreaTest, IsWidthTimesLengthOfTheLastValuesSet) {
  Room room;
  for (const auto& [set, value] : GetParam().calls) {
    (room.*set)(value);
  }
  const Room& unchanged = room;  // the area must be readable from a const room
  // Compared exactly, with no tolerance, so a row's area must be the very double the product
  // rounds to.
  EXPECT_EQ(GetParam().area, unchanged.calcArea());
}

const Setter length = &Room::setLength;
const Setter width = &Room::setWidth;
const double infinity = std::numeric_limits<double>::infinity();

// The last row's product, 1e400, exceeds the largest double, about 1.8e308.
const std::vector<AreaCase> areaCases = {
    {"FreshRoom", {}, 0.0},
    {"LengthAlone", {{length, 12}}, 0.0},
    {"WidthAlone", {{width, 10}}, 0.0},
    {"LengthAndWidth", {{length, 12}, {width, 10}}, 120.0},
    {"LastLengthWins", {{length, 12}, {width, 10}, {length, 8}}, 80.0},
    {"LastWidthWins", {{width, 10}, {length, 12}, {width, 0.5}}, 6.0},
    {"NegativeKeptAsGiven", {{length, -2}, {width, 3}}, -6.0},
    {"ExactBinaryFraction", {{length, 0.5}, {width, 0.25}}, 0.125},
    {"OverflowIsInfinity", {{length, 1e200}, {width, 1e200}}, infinity},
};

// GoogleTest needs these names unique, in letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, RoomAreaTest, testing::ValuesIn(areaCases), caseName<AreaCase>);

}  // namespace

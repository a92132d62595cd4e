#include "room.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Setter = void (Room::*)(double);

struct AreaCase {
  const char* name;
  std::vector<std::pair<Setter, double>> calls;
  double area;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class RoomAreaTest : public testing::TestWithParam<AreaCase> {};

TEST_P(RoomAreaTest, IsWidthTimesLengthOfTheLastValuesSet) {
  Room room;
  for (const auto& [set, value] : GetParam().calls) {
    (room.*set)(value);
  }
  const Room& unchanged = room;  // the area must be readable from a const room
  EXPECT_EQ(GetParam().area, unchanged.calcArea());
}

const double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomAreaTest,
    testing::Values(
        AreaCase{"FreshRoom", {}, 0.0},
        AreaCase{"LengthAlone", {{&Room::setLength, 12}}, 0.0},
        AreaCase{"WidthAlone", {{&Room::setWidth, 10}}, 0.0},
        AreaCase{"LengthAndWidth", {{&Room::setLength, 12}, {&Room::setWidth, 10}}, 120.0},
        AreaCase{"LastLengthWins",
                 {{&Room::setLength, 12}, {&Room::setWidth, 10}, {&Room::setLength, 8}},
                 80.0},
        AreaCase{"LastWidthWins",
                 {{&Room::setWidth, 10}, {&Room::setLength, 12}, {&Room::setWidth, 0.5}},
                 6.0},
        AreaCase{"NegativeKeptAsGiven", {{&Room::setLength, -2}, {&Room::setWidth, 3}}, -6.0},
        AreaCase{"ExactBinaryFraction", {{&Room::setLength, 0.5}, {&Room::setWidth, 0.25}}, 0.125},
        AreaCase{"OverflowIsInfinity", {{&Room::setLength, 1e200}, {&Room::setWidth, 1e200}},
                 infinity}),
    [](const testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

}  // namespace

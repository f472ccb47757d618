#include "platform/placement.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  int space;
  int length;
  int start;
};

// A window larger than the display overhangs both edges, the odd pixel at the far one: the
// start rounds down, never towards zero.
TEST(Placement, CentredStartRoundsDownAlsoWhenTheLengthDoesNotFit) {
  const Case cases[] = {
      {1600, 1280, 160}, {1000, 850, 75}, {801, 800, 0}, {800, 800, 0},
      {799, 800, -1},    {798, 800, -1},  {800, 1281, -241}, {0, 3, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kestrava::platform::centred(c.space, c.length), c.start) << c.space << " and " << c.length;
  }
}

}  // namespace

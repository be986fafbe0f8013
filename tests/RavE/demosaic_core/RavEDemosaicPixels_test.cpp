#include "RavE/demosaic_core/RavEDemosaicPixels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Filters that accept 4011 lines read their first fourteen bytes as a 4010
// record; sizes and offsets are pinned at compile time in the header.
TEST(RavEDemosaicPixels, DualPixelRecordHeadIsTheKX1xRecord) {
  _RAVEKX1xSRPIXEL sr[2] = {};
  sr[1] = {1, 2, 3, 1, 200, 140, 128, 0, 1, 0, 1, 777, 888};
  _RAVEKX1xPIXEL head{};
  std::memcpy(&head, reinterpret_cast<const unsigned char*>(sr) + sizeof(_RAVEKX1xSRPIXEL), sizeof head);
  EXPECT_EQ(head.c0, 1);
  EXPECT_EQ(head.c2, 3);
  EXPECT_EQ(head.mag, 200);
  EXPECT_EQ(head.dirHV, 140);
  EXPECT_EQ(head.fixedV, 1);
  EXPECT_EQ(head.fixedFalling, 1);
}

}  // namespace

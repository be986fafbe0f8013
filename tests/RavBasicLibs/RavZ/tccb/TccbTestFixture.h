// Shared fixture of the tiled-buffer tests: a manager with a pool of
// 64 KiB blocks and one section whose swap files live in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/RavTestTempDir.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"

class TccbFixture : public ::testing::Test {
 public:
  static constexpr int32_t kBlock = 65536;

  void SetUp() override { MakeSection(160, kBlock, 512, 512); }

  // Pool of poolBlocks blocks; a section of `handles` handles and swapBlocks
  // blocks of swap capacity.
  void MakeSection(int32_t poolBlocks, int32_t blockSize, int64_t handles, int64_t swapBlocks) {
    ASSERT_EQ(mgr.InitPool(int64_t{poolBlocks} * blockSize, nullptr, 0, blockSize), 0);
    section = mgr.CreateSection(handles * blockSize, "Sec", dir.path().c_str(), nullptr, swapBlocks * blockSize);
    ASSERT_NE(section, nullptr);
  }

  RavZTccb* New(int32_t bpp, std::vector<uint8_t> pattern = {}) {
    return section->CreateTccb(bpp, pattern.empty() ? nullptr : pattern.data(),
                               static_cast<int32_t>(pattern.size()), -1, 1, nullptr, -1);
  }

  // Writes one pixel through a tile lock.
  int16_t PutPixel(RavZTccb* t, int32_t x, int32_t y, const std::vector<uint8_t>& px) {
    int32_t tx = 0, ty = 0, ox = 0, oy = 0;
    t->PointToTile(x, y, &tx, &ty, &ox, &oy);
    RavZTccbPixelBlock b;
    int16_t st = t->LockBlockWrite(&b, tx, ty, false);
    if (st != 0) return st;
    std::copy(px.begin(), px.end(), b.m_address + (size_t(oy) * t->GetTileWidth() + ox) * t->GetBytesPerPixel());
    return t->UnlockBlock(&b, true);
  }

  std::vector<uint8_t> Pixel(RavZTccb* t, int32_t x, int32_t y) {
    std::vector<uint8_t> out(size_t(t->GetBytesPerPixel()));
    EXPECT_EQ(t->GetPixel(x, y, out.data()), 0);
    return out;
  }

  int32_t InUse() { return section->GetUsedHandleCount(); }

  RavTestTempDir dir;
  RavZTccbManager mgr;
  RavZTccbSection* section = nullptr;
};

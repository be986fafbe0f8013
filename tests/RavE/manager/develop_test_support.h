// Fixtures of the development tests: the tiled-buffer host and a prototype
// image information for one test suite (the engine tests of this program
// start and stop the host themselves, so it is not started for the whole
// program), memory files, paths and line reading.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServer.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestTempDir.h"

class DevelopHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new RavTestTempDir;
    ASSERT_EQ(RavXTccbHost::Begin(0x3200000, 16 << 20, s_dir->path().c_str(), true, true, 0x10000000, 65536, -1), 0);
    RavEImageInfo prototype;
    ASSERT_EQ(RavESetPrototypeImageInfo(&prototype), 0);
  }
  static void TearDownTestSuite() {
    RavESetPrototypeImageInfo(nullptr);
    RavXTccbHost::End();
    delete s_dir;
    s_dir = nullptr;
  }
  static inline RavTestTempDir* s_dir = nullptr;
};

// A read-only storage over bytes it keeps.
struct MemoryFile {
  explicit MemoryFile(std::vector<uint8_t> b)
      : bytes(std::move(b)), storage(bytes.data(), static_cast<LONG>(bytes.size())) {}
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
};

// A path specification of a file name (the file need not exist).
inline RavYPathSpecA PathOf(const std::string& text) {
  RavYPathSpecA path;
  EXPECT_EQ(path.SetFileName(text.c_str()), 0) << text;
  return path;
}

// Every line of rect (null: the image rectangle) of a stage, as bytes.
inline std::vector<uint8_t> ReadLines(RavEImageServer* stage, const RavZRect* rect = nullptr) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage->GetImageRect(&r);
  }
  const size_t row = static_cast<size_t>(r.Width()) * stage->GetBytesPerPixel();
  std::vector<uint8_t> out(row * r.Height());
  EXPECT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
  for (int32_t y = 0; y < r.Height(); ++y) EXPECT_EQ(stage->GetLine(out.data() + row * y), 0);
  stage->CloseSequentialRead();
  return out;
}

// A developed RGB48 picture of w x h pixels turned by an EXIF orientation
// (1, 3, 6 or 8).
inline std::vector<uint8_t> TurnedPicture(const std::vector<uint8_t>& rgb, int w, int h, uint16_t orientation) {
  const bool quarter = orientation == 6 || orientation == 8;
  const int tw = quarter ? h : w, th = quarter ? w : h;
  std::vector<uint8_t> out(rgb.size());
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      int sx = x, sy = y;
      if (orientation == 3) {
        sx = w - 1 - x;
        sy = h - 1 - y;
      } else if (orientation == 6) {  // a quarter turn clockwise
        sx = y;
        sy = h - 1 - x;
      } else if (orientation == 8) {
        sx = w - 1 - y;
        sy = x;
      }
      std::copy_n(&rgb[(static_cast<size_t>(sy) * w + sx) * 6], 6, &out[(static_cast<size_t>(y) * tw + x) * 6]);
    }
  return out;
}

inline uint16_t Sample16(const std::vector<uint8_t>& lines, size_t index) {
  uint16_t v = 0;
  std::memcpy(&v, lines.data() + index * 2, 2);
  return v;
}

// The distinct 16-bit samples of developed lines, in ascending order (a
// detailed picture has many; a flat or black one few).
inline std::vector<uint16_t> DistinctSamples(const std::vector<uint8_t>& lines) {
  std::vector<uint16_t> values(lines.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) values[i] = Sample16(lines, i);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The PNG and PSD encoder cores write their file at Finish; a Close while
// rows are being written finishes the file itself and must answer how that
// write went.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGEpng.h"
#include "RavBG3/RavBGEpsd.h"
#include "support/RavTestFileSizeLimit.h"
#include "support/RavTestTempDir.h"

namespace {

class RavBGEncoderCloseWrite : public RavTestTempDirFixture {};

TEST_F(RavBGEncoderCloseWrite, CloseWithoutFinishAnswersTheFailedWrite) {
  struct Core {
    const char* name;
    std::function<std::unique_ptr<RavBGEncodeBase>(const char*)> make;
  };
  const Core cores[] = {
      {"png", [](const char* p) { return std::make_unique<RavBGEpng>(p); }},
      {"psd", [](const char* p) { return std::make_unique<RavBGEpsd>(p); }},
  };
  int n = 0;
  for (const Core& core : cores) {
    // A limit past the file lets the same calls succeed.
    for (const uint64_t limit : {uint64_t{0}, uint64_t{20}, uint64_t{1} << 20}) {
      const std::string path = tempFile("close" + std::to_string(n++) + "." + core.name);
      RavTestFileSizeLimit full(limit);
      ASSERT_TRUE(full.active());
      std::unique_ptr<RavBGEncodeBase> e = core.make(path.c_str());
      ASSERT_EQ(e->Open(1), 0) << core.name;
      ASSERT_EQ(e->SetImage(16, 16, 24, 0), 0) << core.name;
      ASSERT_EQ(e->WriteHeader(0), 0) << core.name;
      const std::vector<uint8_t> row(static_cast<size_t>(e->GetLineBytes()), 0x5A);
      for (int y = 0; y < 16; ++y) ASSERT_EQ(e->WriteLine(row.data()), 0) << core.name;
      const int32_t closed = e->Close();
      if (limit < (uint64_t{1} << 20)) {
        EXPECT_NE(closed, 0) << core.name << ", failing from byte " << limit;
      } else {
        EXPECT_EQ(closed, 0) << core.name;
      }
    }
  }
}

}  // namespace

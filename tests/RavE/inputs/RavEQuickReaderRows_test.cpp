// The quick reader of the maker's format and the main road's input read the
// same rows of the same file.
#include <gtest/gtest.h>

#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "input_test_support.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "support/kvr_builder.h"

namespace {

TEST(QuickReaderRows, EqualTheMainRoadInputOverACrop) {
  for (int compression : {1, 32773}) {
    SCOPED_TRACE(compression);
    KvrBuilderOptions o;
    o.compression = compression;
    o.bigEndian = true;
    o.strips = 2;
    const KvrBuilder b(o);
    MemoryFile file(b.Build());
    RavEISInputBayerKVR input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavZRect crop(6, 5, 58, 27);
    std::vector<uint16_t> main(static_cast<size_t>(crop.Width()));
    ASSERT_EQ(input.OpenSequentialRead(&crop, nullptr), 0);

    MemoryFile quickFile(b.Build());
    RavBRawReadKorvelKVR quick;
    int32_t w = 0, h = 0;
    ASSERT_EQ(quick.Open(&quickFile.storage, &w, &h, &crop, nullptr, nullptr), 0);
    ASSERT_EQ(w, crop.Width());
    for (int y = crop.top; y < crop.bottom; ++y) {
      ASSERT_EQ(input.GetLine(main.data()), 0);
      const uint16_t* line = quick.ReadLine();
      ASSERT_NE(line, nullptr);
      for (int x = 0; x < crop.Width(); ++x) {
        ASSERT_EQ(line[x], main[static_cast<size_t>(x)]) << x << "," << y;
        ASSERT_EQ(line[x], b.Sample(crop.left + x, y));
      }
    }
    input.CloseSequentialRead();
    quick.Close();
  }
}

}  // namespace

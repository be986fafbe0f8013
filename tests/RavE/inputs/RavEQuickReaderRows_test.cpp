// The quick reader of the maker's format and the main road's input read the
// same rows of the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "input_test_support.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "support/kvr_builder.h"

namespace {

// Rows of 16-bit words and packed rows, at 12 bits from whites of 4095 and
// 3800 and at 14 bits from 16383 and 15000: the same working-scale samples
// over a crop, and where a row holds a sample beyond the declared depth
// both refuse that row.
TEST(QuickReaderRows, EqualTheMainRoadInputOverACrop) {
  struct Case {
    int compression, bits, white;
    int damagedRow;  // -1: none
  };
  for (const Case c : {Case{1, 12, 4095, -1}, Case{32773, 12, 4095, -1}, Case{1, 12, 3800, -1},
                       Case{32773, 12, 2000, -1}, Case{1, 14, 16383, -1}, Case{1, 14, 15000, -1},
                       Case{1, 12, 3800, 11}, Case{1, 14, 15000, 11}}) {
    SCOPED_TRACE(std::to_string(c.compression) + ", " + std::to_string(c.bits) + " bits, white " +
                 std::to_string(c.white) + ", damaged row " + std::to_string(c.damagedRow));
    KvrBuilderOptions o;
    o.compression = c.compression;
    o.bigEndian = true;
    o.bits = c.bits;
    o.strips = 2;
    KvrBuilder b(o);
    b.SetNoteShorts(126, {static_cast<uint16_t>(c.white)});
    if (c.damagedRow >= 0) b.SetSample(20, c.damagedRow, static_cast<uint16_t>(1u << c.bits));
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
      const int16_t st = input.GetLine(main.data());
      const uint16_t* line = quick.ReadLine();
      if (y == c.damagedRow) {
        EXPECT_NE(st, 0);
        EXPECT_EQ(line, nullptr);
        break;
      }
      ASSERT_EQ(st, 0) << y;
      ASSERT_NE(line, nullptr) << y;
      for (int x = 0; x < crop.Width(); ++x) ASSERT_EQ(line[x], main[static_cast<size_t>(x)]) << x << "," << y;
    }
    input.CloseSequentialRead();
    quick.Close();
  }
}

// Packed rows hold 12-bit samples: a file declaring another depth for them
// is refused by both.
TEST(QuickReaderRows, PackedRowsOfAnotherDepthAreRefusedByBoth) {
  KvrBuilderOptions o;
  o.compression = 32773;
  KvrBuilder packed(o);
  packed.SetIfd0Shorts(258, {14});
  MemoryFile file(packed.Build());
  RavEISInputBayerKVR input;
  EXPECT_NE(input.OpenInternalProfiled(&file.storage, -2), 0);
  MemoryFile quickFile(packed.Build());
  RavBRawReadKorvelKVR quick;
  EXPECT_NE(quick.Open(&quickFile.storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

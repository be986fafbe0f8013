/*
 * Checks the curves that turn 16-bit pixel values into bytes, alone and combined in a set. In a
 * set, the first three channels can pass input curves, a matrix and output curves, each stage with
 * its own switch, while the fourth has a separate curve. Curves with a gamma other than 1 hold a
 * table of their own, so copying and failed allocations are tested too. ConvertPixel serves as the
 * reference for the per-channel tables.
 */
#include "RavZ/color/RavZTransferCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"

namespace {

// Makes buffer allocations fail while it is in scope. The destructor removes the hook even when an
// ASSERT leaves the test early, so later tests are not affected.
struct FailAllocations {
  FailAllocations() { RavZBufferSetAllocFailHook([](size_t) { return true; }); }
  ~FailAllocations() { RavZBufferSetAllocFailHook(nullptr); }
};

std::array<uint8_t, 4> Convert(const RavZTransferCurveSet& set, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::array<uint8_t, 4> out{};
  set.ConvertPixel(out.data(), _RAVZPIXEL64(a, b, c, d));
  return out;
}

TEST(RavZTransferCurve, DefaultCurveOnlyClamps) {
  RavZTransferCurve c;
  EXPECT_FALSE(c.IsActive());
  EXPECT_EQ(c.GetTable(), nullptr);
  EXPECT_EQ(c.Evaluate(70000), 65535);
  EXPECT_EQ(c.Evaluate(-5), 0);
  // Evaluate keeps the fraction; cutting to whole numbers is left to the conversion.
  EXPECT_EQ(c.Evaluate(1234.5), 1234.5);
}

TEST(RavZTransferCurve, StraightInputCurveMapsTheRange) {
  RavZTransferCurveSet set;
  ASSERT_EQ(set.SetInputCurve(1.0, 256, 4095, 0, 255), 0);
  const RavZTransferCurve& c = *set.m_input[0];
  EXPECT_TRUE(c.IsActive());
  // Gamma 1 is a straight line and needs no table.
  EXPECT_EQ(c.GetTable(), nullptr);
  EXPECT_EQ(c.Evaluate(100), 0);
  EXPECT_EQ(c.Evaluate(256), 0);
  EXPECT_EQ(c.Evaluate(5000), 255);
  // (2175 - 256) / (4095 - 256) * 255 = 127.47, which the pixel conversion below cuts to 127.
  EXPECT_NEAR(c.Evaluate(2175), 127.47, 0.01);
  // The shared curve serves channels 0..2; the fourth channel is truncated.
  EXPECT_EQ(Convert(set, 2175, 4095, 0, 300), (std::array<uint8_t, 4>{127, 255, 0, 255}));
}

TEST(RavZTransferCurve, GammaTable) {
  RavZTransferCurve c;
  ASSERT_EQ(c.Set(2.2, 0, 1000, 10, 20, 65536), 0);
  ASSERT_EQ(c.GetTableSize(), 65536);
  EXPECT_EQ(c.GetTable()[0], 0);
  // The table covers the full 16-bit range whatever the output range; 10..20 is applied in
  // Evaluate.
  EXPECT_EQ(c.GetTable()[65535], 65535);
  EXPECT_EQ(c.Evaluate(1000), 20);
  EXPECT_EQ(c.Evaluate(0), 10);
  // 0.5^2.2 is about 0.218, so the result is near 12.18; the tolerance leaves room for the steps
  // of the table.
  EXPECT_NEAR(c.Evaluate(500), 10 + 10 * std::pow(0.5, 2.2), 1e-3);

  // Equal ranges and gamma 1 stay inactive; the smallest change of gamma
  // makes an active curve with a table.
  RavZTransferCurve same;
  ASSERT_EQ(same.Set(1.0, 5, 9, 5, 9, 65536), 0);
  EXPECT_FALSE(same.IsActive());
  ASSERT_EQ(same.Set(1.0000001, 5, 9, 5, 9, 65536), 0);
  EXPECT_TRUE(same.IsActive());
  EXPECT_NE(same.GetTable(), nullptr);
}

TEST(RavZTransferCurve, FailedSetLeavesTheCurve) {
  RavZTransferCurve c;
  ASSERT_EQ(c.Set(2.2, 0, 1000, 0, 255, 4096), 0);
  const uint16_t* table = c.GetTable();
  const double before = c.Evaluate(333);
  {
    // The inner block ends the failure before the next Set, so that one is refused for its table
    // size of 1 and not for lack of memory.
    FailAllocations fail;
    EXPECT_EQ(c.Set(0.5, 0, 10, 0, 1, 4096), -10003);
  }
  EXPECT_EQ(c.Set(3.0, 0, 10, 0, 1, 1), -1);
  // The same pointer shows that neither failed call replaced the old table.
  EXPECT_EQ(c.GetTable(), table);
  EXPECT_EQ(c.GetGamma(), 2.2);
  EXPECT_EQ(c.Evaluate(333), before);
}

TEST(RavZTransferCurve, CopiesNeverShareTables) {
  RavZTransferCurveSet set;
  ASSERT_EQ(set.SetInputCurve(2.2, 0, 65535, 0, 255), 0);
  std::unique_ptr<RavZTransferCurveSet> copy(set.Clone());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->m_input[0], nullptr);
  EXPECT_NE(copy->m_input[0]->GetTable(), set.m_input[0]->GetTable());
  EXPECT_EQ(Convert(*copy, 30000, 1, 65535, 0), Convert(set, 30000, 1, 65535, 0));

  // Allocations fail from here to the end of the test, so the copies with tables had to be made
  // before.
  FailAllocations fail;
  // Clone can report the failure by returning null, for a single curve as for a set; the copy
  // constructor below cannot.
  EXPECT_EQ(set.m_input[0]->Clone(), nullptr);
  EXPECT_EQ(set.Clone(), nullptr);
  // A plain copy without memory keeps no table rather than the source's.
  RavZTransferCurve plain(*set.m_input[0]);
  EXPECT_EQ(plain.GetTable(), nullptr);
  EXPECT_EQ(plain.GetTableSize(), 0);
}

TEST(RavZTransferCurve, StagesOfTheSet) {
  RavZTransferCurveSet set;
  // Everything disabled: values are only clamped to bytes.
  EXPECT_EQ(Convert(set, 300, 100, 0, 65535), (std::array<uint8_t, 4>{255, 100, 0, 255}));

  // An enabled stage without its curve passes its channels.
  set.m_inputEnabled = true;
  set.m_outputEnabled = true;
  // Each output channel now looks for a curve of its own, and none is set.
  set.m_outputShared = false;
  EXPECT_EQ(Convert(set, 300, 100, 7, 9), (std::array<uint8_t, 4>{255, 100, 7, 9}));

  // Matrix triples: channel 0 feeds output 1, 1 feeds 2, 2 feeds 0.
  set.m_matrixEnabled = true;
  set.m_matrix.SetRows(RavZVector3(0, 1, 0), RavZVector3(0, 0, 1), RavZVector3(1, 0, 0));
  EXPECT_EQ(Convert(set, 10, 20, 30, 0), (std::array<uint8_t, 4>{30, 10, 20, 0}));

  // The fourth curve reads the input's fourth value.
  ASSERT_EQ(set.SetFourthCurve(0, 65535, 0, 255), 0);
  EXPECT_EQ(Convert(set, 0, 0, 0, 65535)[3], 255);
  uint8_t line[8];
  const _RAVZPIXEL64 px[2] = {_RAVZPIXEL64(1, 2, 3, 0), _RAVZPIXEL64(4, 5, 6, 65535)};
  EXPECT_EQ(set.ConvertLine(line, px, 2), 0);
  // The matrix is still on, so the third input value comes out first.
  EXPECT_EQ(line[0], 3);
  EXPECT_EQ(line[7], 255);
}

TEST(RavZTransferCurve, ChannelTablesEqualConvertPixel) {
  RavZTransferCurveSet set;
  // The output range passes both ends of a byte, so the tables must clamp at 0 and at 255.
  ASSERT_EQ(set.SetInputCurve(2.2, 300, 60000, -10, 300), 0);
  ASSERT_EQ(set.SetFourthCurve(0, 65535, 255, 0), 0);
  set.m_outputEnabled = true;
  set.m_outputShared = false;
  set.m_output[1] = new RavZTransferCurve();
  ASSERT_EQ(set.m_output[1]->Set(0.5, 0, 255, 0, 200, 4096), 0);
  // Channel k has 65536 bytes starting at k * 65536, one for each input value.
  std::vector<uint8_t> tables(4 * 65536);
  ASSERT_TRUE(set.MakeChannelTables(tables.data()));
  for (uint32_t v = 0; v < 65536; v += 97) {
    // The four formulas feed each channel a different value in one call. v * 3 wraps to 16 bits:
    // 29973 gives 89919 - 65536 = 24383, and the table index below needs the same cast.
    const std::array<uint8_t, 4> expected = Convert(set, uint16_t(v), uint16_t(v ^ 0x5555), uint16_t(65535 - v), uint16_t(v * 3));
    EXPECT_EQ(tables[v], expected[0]);
    EXPECT_EQ(tables[65536 + (v ^ 0x5555)], expected[1]);
    EXPECT_EQ(tables[2 * 65536 + 65535 - v], expected[2]);
    EXPECT_EQ(tables[3 * 65536 + uint16_t(v * 3)], expected[3]);
  }
  set.m_matrixEnabled = true;
  // With the matrix an output depends on several channels, which a table for one channel cannot
  // express.
  EXPECT_FALSE(set.MakeChannelTables(tables.data()));
}

TEST(RavZTransferCurve, Pixel64SetSaturates) {
  _RAVZPIXEL64 p;
  // Plain casts to 16 bits would turn -1 into 65535 and 70000 into 4464.
  RavZPixel64Set(&p, -1, 70000, 5, 65535);
  EXPECT_EQ(p.ch[0], 0);
  EXPECT_EQ(p.ch[1], 65535);
  EXPECT_EQ(p.ch[2], 5);
  EXPECT_EQ(p.ch[3], 65535);
}

}  // namespace

/*
 * Exercises the shared behaviour of an image stage through small generated sources: reduction
 * choice, zoom mapping, clear pixels, dumps, cache keys, attached information and rendering into a
 * tiled buffer. The tests drive TestSource or a subclass of it, whose pixel values follow from
 * their coordinates, so expected results can be worked out by hand. Rendering pulls lines from the
 * source into a buffer that the stage holds until it is released. The tiled-buffer host has to be
 * running before that, and the image information prototype is state shared between stages, so the
 * test that sets it also removes it.
 */
#include "RavE/pipeline/RavEImageServer.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "pipeline_test_support.h"

// Registered while statics are initialised, so the host starts before the first test and ends
// after the last one. GoogleTest owns and deletes the object; the variable is there only to make
// the call run at start-up.
static ::testing::Environment* const g_hostEnvironment =
    ::testing::AddGlobalTestEnvironment(new PipelineHostEnvironment);

namespace {

// A source whose reduction table is given.
class ReducingSource : public TestSource {
 public:
  explicit ReducingSource(std::vector<int32_t> table)
      : TestSource(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8)), m_table(std::move(table)) {
    // The table is handed out as a bare pointer without a count, so a closing zero marks its end.
    m_table.push_back(0);
  }
  // The pointer stays good only while m_table is not resized.
  const int32_t* GetReductionTable() override { return m_table.data(); }
  std::vector<int32_t> m_table;
};

// Reads one row of a tiled buffer. A single GetLine call is made, so the rectangle has to be one
// row high, and wordsPerPixel has to match the buffer or the row will not fit the vector.
std::vector<uint16_t> ReadTccbLine(RavZTccb* t, const RavZRect& line, int32_t wordsPerPixel) {
  std::vector<uint16_t> out(static_cast<size_t>(line.Width()) * wordsPerPixel);
  RavZTccbLineAccess reader;
  EXPECT_EQ(reader.Open(t, 1, false, &line, true), 0);
  EXPECT_EQ(reader.GetLine(out.data()), 0);
  reader.Close(nullptr);
  return out;
}

}  // namespace

TEST(ImageServer, ChooseReduction) {
  ReducingSource a({1, 2, 4, 8});
  // 1000 / 2 = 500 still covers the wanted 300, while 1000 / 4 = 250 would fall short, so 2 is the
  // strongest usable reduction.
  EXPECT_EQ(a.ChooseReduction(1000, 300, nullptr), 2);
  ReducingSource b({1, 2, 3, 6});
  const int32_t three = 3;
  EXPECT_EQ(b.ChooseReduction(1000, 300, &three), 3);
  const int32_t zero = 0;
  EXPECT_EQ(b.ChooseReduction(1000, 300, &zero), 2);  // only 2 passes a zero divisor
  // The image is already smaller than the wanted size, so it stays unreduced.
  EXPECT_EQ(b.ChooseReduction(100, 300, nullptr), 1);
  EXPECT_EQ(b.AdjustReduction(1000), 1);  // no minimum set
  b.SetReductionBase(300);
  // With a base of 300, 1000 / 3 = 333 is still enough and 1000 / 6 = 166 is not.
  EXPECT_EQ(b.AdjustReduction(1000), 3);
}

TEST(ImageServer, ReductionAndRegionInfo) {
  ReducingSource s({1, 2, 4});
  RavZZoomMapping m;
  s.GetRegionInfo(&m);
  EXPECT_EQ(m.GetScale(), 1.0);
  // 3 is not in the table {1, 2, 4}; the refused call leaves the reduction at 1.
  EXPECT_EQ(s.SetReduction(3), -1);
  EXPECT_EQ(s.GetReduction(), 1);
  EXPECT_EQ(s.SetReduction(4), 0);
  s.GetRegionInfo(&m);
  EXPECT_EQ(m.GetScale(), 4.0);
  EXPECT_EQ(m.GetOffset().x, 0.0);
  // An explicit mapping replaces the one derived from the reduction: the scale goes from 4.0 to
  // 0.5.
  s.SetRegionInfo(RavZZoomMapping(0.5, RavZVector2(3, 4)));
  s.GetRegionInfo(&m);
  EXPECT_EQ(m.GetScale(), 0.5);
  EXPECT_EQ(m.GetOffset().y, 4.0);
  TestSource base(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  // A source without a table of its own accepts no reduction but 1.
  EXPECT_EQ(base.SetReduction(2), -1);
  EXPECT_EQ(base.SetReduction(1), 0);
}

TEST(ImageServer, ClearColour) {
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  uint8_t line[32];
  // A non-zero pattern, so that bytes the fill leaves alone can be told from bytes it clears.
  std::memset(line, 0xAB, sizeof(line));
  EXPECT_EQ(s.FillOutOfAreaColor(line, 16, 4), 0);  // a size but no clear pixel: nothing written
  EXPECT_EQ(line[0], 0xAB);
  EXPECT_EQ(s.FillOutOfAreaColor(line, 0, 4), -1);
  EXPECT_EQ(s.FillOutOfAreaColor(line, RAVE_PIXEL_RGB48, 2), 0);
  // Two RGB48 pixels of 6 bytes each make 12 cleared bytes; byte 12 must still hold the pattern,
  // or the fill ran past its count.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(line[i], 0) << i;
  EXPECT_EQ(line[12], 0xAB);
}

TEST(ImageServer, DumpAndUnknownClass) {
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  s.m_classId = 2500;
  RavZString text;
  s.Dump(&text);
  const std::string t = static_cast<const char*>(text);
  // rfind with start position 0 matches only at the beginning, so this is a prefix test.
  EXPECT_EQ(t.rfind("ClassName:RavEISInputBayerFilter ClassID:2500 this=", 0), 0u) << t;
  char address[32];
  // The address is padded to at least eight hex digits; a longer one is printed in full.
  std::snprintf(address, sizeof(address), "this=%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(&s));
  EXPECT_NE(t.find(address), std::string::npos);
  s.m_classId = 77;
  RavZString unknown;
  s.Dump(&unknown);
  EXPECT_EQ(std::string(static_cast<const char*>(unknown)).rfind("ClassName:Unknown ClassID:77 ", 0), 0u);
}

TEST(ImageServer, CacheKeyIds) {
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  RavZCacheManKey key;
  const int32_t before = RavZDebugTraceGetIndex();
  // Without ids the stage has no key to offer: the call fails and also leaves a trace, seen below
  // as a changed trace index.
  EXPECT_EQ(s.GetCacheManKey(&key, nullptr, nullptr), -1);
  EXPECT_NE(RavZDebugTraceGetIndex(), before);  // the derive-me trace
  RavZCacheManKey ids;
  ids.AddInt32(1234);
  s.SetCacheKeyIds(&ids);
  // The second key and the rectangle are filled beforehand to show that a successful call empties
  // both instead of leaving old values in them.
  RavZCacheManKey key2;
  key2.AddInt32(5);
  RavZRect rect(1, 2, 3, 4);
  ASSERT_EQ(s.GetCacheManKey(&key, &key2, &rect), 0);
  EXPECT_TRUE(key.IsEqual(ids));
  EXPECT_FALSE(key2.IsSet());
  EXPECT_TRUE(rect.IsEmpty());
  // Null takes the ids away, and the stage fails again as it did at the start.
  s.SetCacheKeyIds(nullptr);
  EXPECT_EQ(s.GetCacheManKey(&key, nullptr, nullptr), -1);
}

TEST(ImageServer, ValidRegionAndExif) {
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  RavERegion two;
  // A null list leaves this region without points. Setting such a region on the stage succeeds and
  // removes the valid region it had.
  two.SetPoints(static_cast<const RavZListTemplate<RavZVector2>*>(nullptr));
  RavERegion sq;
  sq.SetRect(RavZRect(0, 0, 4, 4));
  EXPECT_EQ(s.SetValidRegion(&sq), 0);
  EXPECT_TRUE(s.HasValidRegion());
  RavERegion copy;
  s.GetValidRegionCopy(&copy);
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(s.SetValidRegion(&two), 0);
  EXPECT_FALSE(s.HasValidRegion());
  // No prototype: a null EXIF object cannot be replaced.
  RavESetPrototypeTiffExif(nullptr);
  EXPECT_EQ(s.SetTiffExif(nullptr), -1);
  // No prototype information: resetting has nothing to reset.
  EXPECT_EQ(s.GetImageInfo(), nullptr);
  EXPECT_EQ(s.SetImageInfo(nullptr), 0);
}

TEST(ImageServer, StagesClonePrototypes) {
  RavEImageInfo proto;
  proto.SetColorSpace(1);
  ASSERT_EQ(RavESetPrototypeImageInfo(&proto), 0);
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(0, 0, 8, 8));
  ASSERT_NE(s.GetImageInfo(), nullptr);
  EXPECT_EQ(s.GetImageInfo()->GetColorSpace(), 1);
  // Touches only the stage's own object. After the reset the orientation is 1 again, which shows
  // that the 6 never reached the prototype.
  s.GetImageInfo()->SetOrientation(6);
  EXPECT_EQ(s.SetImageInfo(nullptr), 0);  // back to the defaults
  EXPECT_EQ(s.GetImageInfo()->GetOrientation(), 1);
  // The prototype would otherwise serve stages made by later tests, and ValidRegionAndExif expects
  // no image information at all.
  RavESetPrototypeImageInfo(nullptr);
}

TEST(ImageServer, Render48BitWidensWithFourthWhite) {
  TestSource s(RAVE_PIXEL_RGB48, RavZRect(2, 3, 12, 9));
  // The fourth white differs from the other three, so the check below can tell which channel fills
  // the added word.
  s.m_white.Set(4095, 4095, 4095, 1234);
  RavZRect out;
  ASSERT_EQ(s.RenderToTccb(nullptr, nullptr, &out), 0);  // null: the valid rectangle
  EXPECT_EQ(out, RavZRect(2, 3, 12, 9));
  RavZTccb* t = s.GetTccb();
  ASSERT_NE(t, nullptr);
  // Three 16-bit words per pixel come in and four are stored, hence 8 bytes instead of 6.
  EXPECT_EQ(t->GetBytesPerPixel(), 8);
  EXPECT_EQ(t->GetValidRect(), RavZRect(2, 3, 12, 9));
  const std::vector<uint16_t> line = ReadTccbLine(t, RavZRect(2, 5, 12, 6), 4);
  for (int32_t x = 0; x < 10; ++x) {
    // The row starts at image column 2, so index x is column 2 + x. On row 5 the first pixel is 14
    // + 15 + c, that is 29, 30, 31, followed by 1234.
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(line[x * 4 + c], (2 + x) * 7 + 5 * 3 + c);
    EXPECT_EQ(line[x * 4 + 3], 1234);
  }
  EXPECT_EQ(s.opens, 1);
  EXPECT_EQ(s.closes, 1);
  s.ReleaseRenderedTccb();
  EXPECT_EQ(s.GetTccb(), nullptr);
}

// A cancelled render keeps its lines only if the caller passed a rectangle to learn how far it
// got. Otherwise the status is 1 and the buffer is freed, because nothing would tell the caller
// that it is incomplete.
TEST(ImageServer, RenderCancelKeepsOrFreesLinesWritten) {
  for (const bool withOutRect : {true, false}) {
    TestSource s(RAVE_PIXEL_RGBA64, RavZRect(0, 10, 6, 20));
    RecordingProgress progress;
    s.cancelAfter = 4;
    RavZRect out;
    const int16_t st = s.RenderToTccb(nullptr, &progress, withOutRect ? &out : nullptr);
    if (withOutRect) {
      EXPECT_EQ(st, 0);
      // GetLine gives up at the fifth row, so rows 10 to 13 are written and the exclusive bottom
      // edge is 14.
      EXPECT_EQ(out, RavZRect(0, 10, 6, 14));
      ASSERT_NE(s.GetTccb(), nullptr);
      EXPECT_EQ(s.GetTccb()->GetValidRect(), RavZRect(0, 10, 6, 14));
    } else {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(s.GetTccb(), nullptr);
    }
    // A cancelled read still has to be closed, exactly once, whichever way the render ends.
    EXPECT_EQ(s.closes, 1);
  }
  // A cancel through the caller's progress stops the loop the same way.
  TestSource s(RAVE_PIXEL_RGBA64, RavZRect(0, 0, 6, 6));
  RecordingProgress progress;
  progress.cancel = true;
  EXPECT_EQ(s.RenderToTccb(nullptr, &progress, nullptr), 1);
  EXPECT_EQ(s.GetTccb(), nullptr);
  // A source that fails to open renders nothing.
  TestSource bad(RAVE_PIXEL_RGBA64, RavZRect(0, 0, 6, 6));
  bad.failOpen = true;
  EXPECT_EQ(bad.RenderToTccb(nullptr, nullptr, nullptr), -1);
  // An open that failed is not paired with a close.
  EXPECT_EQ(bad.closes, 0);
}

// The chain builder's frame, driven with fake groups of counting
// pass-through filters: the early return, incremental rebuilds, removal of
// a group and recovery after a failed pass; and the start values of a pass.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDebug.h"
#include "chain_test_support.h"

namespace {

struct FakeGroup {
  RavZObjContainer<CountingFilter> stage;
  bool placed = true;
  int32_t value = 0;  // this pass's value
  int32_t remembered = 0;
  bool failOnce = false;
};

// A manager whose chain is four fake groups after the input.
class FrameManager : public ChainManager {
 public:
  FakeGroup groups[4];
  int32_t passes = 0;

  int16_t RunGroups(RavEDevelopPass& pass) override {
    ++passes;
    for (FakeGroup& g : groups) {
      if (!g.placed) {
        RavEGroupNotPlaced(pass.rebuild, g.stage);
        continue;
      }
      const int16_t status = RavEPlaceStage(
          pass, g.stage, g.value != g.remembered,
          [&](CountingFilter&) -> int16_t {
            if (!g.failOnce) return 0;
            g.failOnce = false;
            return -1;
          },
          [&] { g.remembered = g.value; });
      if (status != 0) return status;
    }
    return 0;
  }

  CountingFilter* Stage(int32_t k) const { return groups[k].stage.GetObject(); }
};

bool TraceHas(const char* text) {
  for (int32_t i = 0; i < 4096; ++i) {
    const char* t = RavZDebugTraceGetAt(i);
    if (t && std::strstr(t, text)) return true;
  }
  return false;
}

class ChainFrame : public ChainTest {};

TEST_F(ChainFrame, UnchangedCallReturnsAtOnce) {
  FrameManager m;
  RavEImageServerInput* input = m.UseInput();
  RavEImageHolder first;
  ASSERT_EQ(m.GetLastServer(&first, 0, 0), 0);
  ASSERT_EQ(m.passes, 1);
  // The chain: input, then the four groups in order.
  const std::vector<RavEImageServer*> chain = ChainOf(first.GetObject());
  ASSERT_EQ(chain.size(), 5u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(chain[3 - k], m.Stage(k));
  EXPECT_EQ(chain[4], input);
  EXPECT_FALSE(m.IsDirty());

  RavYProfilingOn = 1;
  const int32_t before = RavEModifyShortcutProfiler().GetFigures().count;
  const int32_t made = CountingFilter::made;
  RavEImageHolder second;
  ASSERT_EQ(m.GetLastServer(&second, 0, 0), 0);
  RavYProfilingOn = 0;
  EXPECT_EQ(second.GetObject(), first.GetObject());
  EXPECT_EQ(RavEModifyShortcutProfiler().GetFigures().count, before + 1);
  EXPECT_EQ(CountingFilter::made, made);
  EXPECT_EQ(m.passes, 1);

  // The full-size flag alone runs a pass (nothing in it changed here); the
  // same flag again returns at once.
  RavEImageHolder third;
  ASSERT_EQ(m.GetLastServer(&third, 1, 0), 0);
  EXPECT_EQ(m.passes, 2);
  EXPECT_EQ(m.GetLastFullSize(), 1);
  EXPECT_EQ(CountingFilter::made, made);
  ASSERT_EQ(m.GetLastServer(&third, 1, 0), 0);
  EXPECT_EQ(m.passes, 2);
  // So does a new retouch selector.
  ASSERT_EQ(m.GetLastServer(&third, 1, 1), 0);
  EXPECT_EQ(m.passes, 3);
}

TEST_F(ChainFrame, ChangeRebuildsItsGroupAndEverythingAfter) {
  FrameManager m;
  m.UseInput();
  ASSERT_EQ(m.GetLastServer(nullptr, 0, 0), 0);
  CountingFilter* before[4];
  for (int32_t k = 0; k < 4; ++k) before[k] = m.Stage(k);

  m.groups[2].value = 5;
  m.MarkDirty();
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  EXPECT_EQ(m.Stage(0), before[0]);
  EXPECT_EQ(m.Stage(1), before[1]);
  EXPECT_NE(m.Stage(2), before[2]);
  EXPECT_NE(m.Stage(3), before[3]);
  EXPECT_EQ(m.Stage(3)->GetSource(), m.Stage(2));
  EXPECT_EQ(m.Stage(2)->GetSource(), m.Stage(1));
  EXPECT_EQ(last.GetObject(), m.Stage(3));
}

TEST_F(ChainFrame, GroupNoLongerPlacedIsRemovedAndLaterGroupsRebuilt) {
  FrameManager m;
  RavEImageServerInput* input = m.UseInput();
  ASSERT_EQ(m.GetLastServer(nullptr, 0, 0), 0);
  CountingFilter* before[4];
  for (int32_t k = 0; k < 4; ++k) before[k] = m.Stage(k);

  m.groups[1].placed = false;
  m.MarkDirty();
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  EXPECT_FALSE(m.groups[1].stage);
  EXPECT_EQ(m.Stage(0), before[0]);
  EXPECT_NE(m.Stage(2), before[2]);
  EXPECT_NE(m.Stage(3), before[3]);
  const std::vector<RavEImageServer*> chain = ChainOf(last.GetObject());
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[1], m.Stage(2));
  EXPECT_EQ(chain[2], m.Stage(0));
  EXPECT_EQ(chain[3], input);
}

TEST_F(ChainFrame, FailedPassLeavesTheLastStageAndTheNextPassRecovers) {
  FrameManager m;
  m.UseInput();
  RavEImageHolder good;
  ASSERT_EQ(m.GetLastServer(&good, 0, 0), 0);
  CountingFilter* oldGroup3 = m.Stage(3);

  // A change at group 1 cascades; group 2 fails while being rebuilt.
  m.groups[1].value = 1;
  m.groups[2].failOnce = true;
  m.MarkDirty();
  RavEImageHolder out;
  EXPECT_EQ(m.GetLastServer(&out, 0, 0), -1);
  EXPECT_FALSE(out);
  EXPECT_TRUE(TraceHas("IS Chain Dump -- RavEDevelopISManager::Modify() returned Error."));
  EXPECT_EQ(m.GetResultStage(), good.GetObject());
  EXPECT_TRUE(m.IsDirty());
  // The failing group left nothing behind; the group after it was not
  // reached and still holds its old stage.
  EXPECT_FALSE(m.groups[2].stage);
  EXPECT_EQ(m.Stage(3), oldGroup3);
  CountingFilter* rebuiltGroup1 = m.Stage(1);

  // Nothing changed since: the next call builds from the failed group on.
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  EXPECT_EQ(m.Stage(1), rebuiltGroup1);
  ASSERT_TRUE(m.groups[2].stage);
  EXPECT_NE(m.Stage(3), oldGroup3);
  EXPECT_EQ(m.Stage(3)->GetSource(), m.Stage(2));
  EXPECT_EQ(m.Stage(2)->GetSource(), m.Stage(1));
  EXPECT_EQ(last.GetObject(), m.Stage(3));
  EXPECT_FALSE(m.IsDirty());
}

TEST_F(ChainFrame, NoInputOrNoRawDescriptionFails) {
  FrameManager m;
  EXPECT_EQ(m.GetLastServer(nullptr, 0, 0), -1);
  m.UseInput();
  m.m_input->GetImageInfo()->SetRawInfo(nullptr);
  EXPECT_EQ(m.GetLastServer(nullptr, 0, 0), -1);
  EXPECT_EQ(m.passes, 0);
}

// --- Start values -----------------------------------------------------------------------------

class StartValues : public ChainTest {};

TEST_F(StartValues, GridThatIsNotRectangularIsNormalised) {
  ChainManager m;
  FakeRawInput* input = m.UseInput();
  input->layout = 3;
  input->m_white.Set(4000, 4095, 3000, 0);
  RavBRawReadParam p;
  const double gains[2] = {1.25, 0.8};
  p.SetWB(2, &gains[0], &gains[1], nullptr, nullptr);
  p.SetBrightness(0, nullptr, nullptr, 0);
  m.SetDevelopParam(&p, -2, 1, 1);
  RavEDevelopPass pass;
  RavBRawReadParam param;
  ASSERT_EQ(m.StartPass(&pass, &param), 0);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(pass.levels.ch[c], 8190);
  EXPECT_DOUBLE_EQ(pass.exposure, 2.0);
  EXPECT_DOUBLE_EQ(pass.cameraFactor, 2.0);
  EXPECT_DOUBLE_EQ(pass.redGain, 1.25 * 1.365);
  EXPECT_DOUBLE_EQ(pass.blueGain, 0.8 * 1.02375);
  EXPECT_DOUBLE_EQ(pass.exposure2, 1.0);  // taken before the normalisation

  input->m_white.Set(4000, 0, 3000, 0);
  RavEDevelopPass zero;
  EXPECT_EQ(m.StartPass(&zero, &param), -1);
}

TEST_F(StartValues, ValuesOfTheRecord) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_doubles29.Set(std::array<double, 3>{1.5, 1.2, 4.0}.data());
  m.UseInput(raw);
  RavBRawReadParam p;
  p.SetShrink(0);
  const int32_t strength = 100, prePass = 150;
  p.SetDA(203, &strength, nullptr, &prePass, 7, 80, 0, 128, true, 60, false);
  const int32_t l = 10, h = 20, top = 30;
  const double expand = 1.5;
  const bool recovery = true;
  p.SetCL(1, &l, &h, &top, &expand, &recovery);
  m.SetDevelopParam(&p, -2, 1, 1);
  RavEDevelopPass pass;
  RavBRawReadParam param;
  ASSERT_EQ(m.StartPass(&pass, &param), 0);
  EXPECT_EQ(pass.reduction, 1);  // a shrink of 0 develops at full size
  EXPECT_TRUE(pass.fullDevelopment);
  EXPECT_EQ(pass.daMethod, 203);
  EXPECT_EQ(pass.daNoiseLength, 7);
  EXPECT_EQ(pass.daDCLevel, 80);
  EXPECT_EQ(pass.daBandLevel, 0);
  EXPECT_EQ(pass.daLayout, 128);
  EXPECT_TRUE(pass.daBandSwitch);
  EXPECT_EQ(pass.daLowPass, 60);
  EXPECT_FALSE(pass.colorRatio);
  // CL method 1: the values are not used.
  EXPECT_EQ(pass.clValues[0], -1);
  EXPECT_EQ(pass.clExpand, 0.0);
  EXPECT_EQ(pass.colorFactor[0], 1.5);
  EXPECT_EQ(pass.colorFactor[1], 1.2);

  // A failing record default of the input fails the pass.
  static_cast<FakeRawInput*>(m.m_input.GetObject())->makeUpStatus = -3;
  EXPECT_EQ(m.StartPass(&pass, &param), -1);
}

}  // namespace

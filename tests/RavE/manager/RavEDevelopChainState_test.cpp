// The chain builder's state around the groups: caching position 1 and the
// pipeline-thread slot after the defect stages, adoption of another
// manager's cached results, and the chain reset of the raw side.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chain_test_support.h"

namespace {

class ChainState : public ChainTest {};

// Whether the chain that ends with last holds the stage.
bool InChain(RavEImageServer* last, RavEImageServer* stage) {
  const std::vector<RavEImageServer*> chain = ChainOf(last);
  // A null stage counts as absent, so an empty slot cannot pass as part of the chain.
  return stage && std::find(chain.begin(), chain.end(), stage) != chain.end();
}

RavERawInfo WithDefect() {
  RavERawInfo raw;
  RavZPixelDefects list;
  // These checks do not stop on failure, since fatal assertions cannot be used in a function that
  // returns a value.
  EXPECT_EQ(list.Init(15, 11, 4), 0);
  EXPECT_EQ(list.Add(3, 4), 0);
  EXPECT_EQ(list.Sort(), 0);
  // The list is local and the description is returned, so the description must not rely on this
  // pointer after the return.
  raw.m_defects.SetDefects(&list);
  return raw;
}

TEST_F(ChainState, CachingPositionOneByItsMode) {
  // Mode 0 places no caching stage even with a sequential input and defects, and mode 1 places one
  // with neither. Mode 2 depends on the input: either a sequential one or a defect is enough, and
  // with neither the position stays empty.
  const struct {
    int32_t mode;
    bool sequential;
    bool defects;
    bool placed;
  } cases[] = {{0, true, true, false},  {1, false, false, true}, {2, false, false, false},
               {2, true, false, true},  {2, false, true, true}};
  for (const auto& c : cases) {
    ChainManager m;
    FakeRawInput* input = m.UseInput(c.defects ? WithDefect() : RavERawInfo());
    // The input's nature and the switches have to be set before GetLastServer, which builds the
    // chain from them.
    input->sequentialOnly = c.sequential;
    ASSERT_EQ(m.SetStageSwitches(c.mode, 0, 0, 0, 1), 0);
    RavEImageHolder last;
    ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
    EXPECT_EQ(static_cast<bool>(m.m_caching[0]), c.placed) << c.mode << c.sequential << c.defects;
    if (!c.placed) continue;
    // Holding the stage in its slot is not enough; it must also be linked into the chain that is
    // handed out.
    EXPECT_TRUE(InChain(last.GetObject(), m.m_caching[0].GetObject()));
    EXPECT_EQ(m.m_caching[0]->GetGlobalCacheMan(), nullptr);
  }
}

TEST_F(ChainState, ThreadSlotAfterTheDefectStagesOnlyWithOne) {
  ChainManager m;
  m.UseInput();
  // The slot is enabled for both builds, so its absence in the first one is due to there being no
  // defect stage.
  m.m_threadEnabled[1] = 1;
  ASSERT_EQ(m.SetStageSwitches(0, 0, 0, 0, 0), 0);
  ASSERT_EQ(m.GetLastServer(nullptr, 0, 0), 0);
  EXPECT_FALSE(m.m_threadStage[1]);

  RavBRawReadParam p;
  const double w = 0.8, b = 0.2, a = 0.5;
  // Hot pixel method 1 brings in a defect stage although the description lists no defects.
  p.SetHotPixel(1, &w, &b, &a);
  m.SetDevelopParam(&p, -2, 1, 1);
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  ASSERT_TRUE(m.m_threadStage[1]);
  EXPECT_TRUE(InChain(last.GetObject(), m.m_threadStage[1].GetObject()));
  // The thread stage reads directly from the defect stage; caching mode 0 leaves no caching stage
  // between them.
  EXPECT_EQ(m.m_threadStage[1]->GetSource(), m.m_rawSide.defects.GetObject());
}

// Two managers of the same file: a manager of the other's caching stage
// keys takes over the other's cached result.
TEST_F(ChainState, AdoptsTheCachedResultsOfAnotherManager) {
  auto prepare = [](ChainManager& m, uint32_t fileKey) {
    FakeRawInput* input = m.UseInput();
    RavZCacheManKey key;
    // The file key becomes part of the input's cache key. Everything else is prepared alike, so
    // this number alone decides whether the keys of two managers match.
    key.AddInt32(fileKey);
    input->SetCacheKeyIds(&key);
    EXPECT_EQ(m.SetStageSwitches(1, 0, 0, 0, 0), 0);
  };
  ChainManager other;
  prepare(other, 7);
  RavBRawReadParam p;
  const double gains[2] = {1.25, 0.8};
  p.SetWB(2, &gains[0], &gains[1], nullptr, nullptr);
  other.SetDevelopParam(&p, 64, 0, 6);
  other.SetAsShotWB(2.0, 1.5);
  ASSERT_EQ(other.GetLastServer(nullptr, 0, 0), 0);
  ASSERT_TRUE(other.m_caching[0]);
  // The result is cached by reading lines through the stage, so this has to come before the
  // adoption; otherwise there would be nothing to take over.
  ReadLines(other.m_caching[0].GetObject());
  ASSERT_TRUE(other.m_caching[0]->HasCachedResult());

  ChainManager same;
  prepare(same, 7);
  // The adopting manager has not built a chain yet. The call does so itself, which is why its
  // caching stage exists below without a GetLastServer.
  ASSERT_EQ(same.AdoptCachedResults(&other, 0), 0);
  EXPECT_TRUE(same.GetDevelopParam().IsEqual(p));
  EXPECT_EQ(same.GetOutputFormat(), 64);
  EXPECT_EQ(same.GetOrientation(), 6);
  EXPECT_EQ(same.GetApplyFileOrientation(), 0);
  EXPECT_EQ(same.GetAsShotSelection(), 1);
  // The manager stays dirty after the adoption, so its next GetLastServer runs a pass instead of
  // returning at once.
  EXPECT_TRUE(same.IsDirty());
  ASSERT_TRUE(same.m_caching[0]);
  EXPECT_TRUE(same.m_caching[0]->HasCachedResult());

  // Another file's keys: the cache stays empty (the parameters still come).
  ChainManager another;
  prepare(another, 8);
  // Status 0 does not mean that a cached result was taken over; that has to be asked of the
  // caching stage.
  ASSERT_EQ(another.AdoptCachedResults(&other, 0), 0);
  EXPECT_EQ(another.GetOrientation(), 6);
  ASSERT_TRUE(another.m_caching[0]);
  EXPECT_FALSE(another.m_caching[0]->HasCachedResult());

  // Without an input nothing can be built: the status of the build.
  ChainManager empty;
  EXPECT_EQ(empty.AdoptCachedResults(&other, 0), -1);
}

TEST_F(ChainState, DevelopmentInputsAreKnownByTheirClass) {
  ChainManager m;
  EXPECT_FALSE(m.IsJpegOrTiffInput());
  FakeRawInput* input = m.UseInput();
  EXPECT_FALSE(m.IsJpegOrTiffInput());
  for (int32_t id : {RAVE_CLASSID_INPUT_JPEG4DEVELOP, RAVE_CLASSID_INPUT_TIFF4DEVELOP}) {
    // The class is changed on the input already in use, so the answer has to follow the input's
    // present class without a rebuild.
    input->classId = id;
    EXPECT_TRUE(m.IsJpegOrTiffInput()) << id;
  }
}

TEST_F(ChainState, ResetReleasesTheRawSideAndForgetsItsValues) {
  ChainManager m;
  RavERawInfo raw = WithDefect();
  raw.m_ints.SetInts(5, -3);
  m.UseInput(raw);
  ASSERT_EQ(m.GetLastServer(nullptr, 0, 0), 0);
  // Both stages must exist before the reset, or finding them gone afterwards would prove nothing.
  ASSERT_TRUE(m.m_rawSide.defects && m.m_rawSide.tmc);
  // The 5 comes from SetInts above and gives the reset a remembered value to clear.
  ASSERT_EQ(m.m_rawSide.tmcFactors[0], 5);
  {
    // A duplicate shares the stages.
    RavZObjContainer<RavEDevelopISManager> duplicate(m.Duplicate());
    ASSERT_TRUE(duplicate);
    // The duplicate is released at the end of this block, so the shared stages have to outlive it
    // and the reset runs on m alone.
    EXPECT_EQ(duplicate->GetResultStage(), m.GetResultStage());
  }
  ASSERT_EQ(m.ResetChain(), 0);
  EXPECT_FALSE(m.m_rawSide.defects || m.m_rawSide.tmc);
  // The remembered values go back to their start values along with the stages, here 0 for the
  // factor and 0.5 for the centre.
  EXPECT_EQ(m.m_rawSide.tmcFactors[0], 0);
  EXPECT_EQ(m.m_rawSide.shadCentre[0], 0.5);
  EXPECT_EQ(m.GetFirstStage(), nullptr);
}

}  // namespace

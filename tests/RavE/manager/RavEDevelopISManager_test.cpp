/*
 * Checks the state rules of the development manager: its values after construction, its thread
 * settings, which calls mark it dirty, and how its chain is shared and released. The tests of the
 * first half work on a bare manager, and the last two give it an input, one opened from a file in
 * memory and one placed straight into its container. A subclass exposes protected members, so that
 * a test can clear the dirty flag and place stages itself. The thread defaults are process-wide
 * state: a manager picks them up when it is built, so each test that changes them must do so
 * before construction.
 */
#include "RavE/manager/RavEDevelopISManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "develop_test_support.h"
#include "support/kvr_builder.h"

namespace {

// A manager whose dirty flag a test can clear, and whose containers it can
// fill without a chain builder.
class TestManager : public RavEDevelopISManager {
 public:
  using RavEDevelopISManager::m_caching;
  using RavEDevelopISManager::m_dirty;
  using RavEDevelopISManager::m_input;
  using RavEDevelopISManager::m_result;
  using RavEDevelopISManager::m_threadStage;
};

// An input that answers a 45-degree grid.
class GridInput : public RavEISInputBayerKVR {
 public:
  // Layout 3 is passed through by GetInputCFALayout, turns GetScanSource into a failure and keeps
  // IsCached at 0. The KVR input opened further down answers 1, the square grid.
  int32_t GetCfaLayout() override { return 3; }
};

TEST(DevelopManager, DefaultsAfterConstruction) {
  RavEDevelopISManager m;
  // The dirty table passes -2, 1, 1 as its unchanged format, apply flag and orientation, so a new
  // default here must be carried over to those rows.
  EXPECT_EQ(m.GetOutputFormat(), -2);
  EXPECT_EQ(m.GetApplyFileOrientation(), 1);
  EXPECT_EQ(m.GetOrientation(), 1);
  EXPECT_EQ(m.GetOpenPage(), 0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(m.GetStageSwitch(i), 2);
  EXPECT_EQ(m.GetToneSwitch(0), 2);
  EXPECT_EQ(m.GetToneSwitch(1), 2);
  EXPECT_EQ(m.GetInputOption(), 0);
  EXPECT_TRUE(m.IsDirty());
  EXPECT_EQ(m.GetLastFullSize(), 0);
  EXPECT_EQ(m.GetFinalConversion(), 0);
  EXPECT_FALSE(m.IsGainMapParamSet());
  EXPECT_NE(m.GetBlockSemaphore(), nullptr);

  // The variables start at 0 so that the -1 shows that the call wrote them. A level of -1 stands
  // for one that is not set.
  double high = 0, low = 0, third = 0;
  m.GetExposureWarning(&high, &low, &third);
  EXPECT_EQ(std::vector<double>({high, low, third}), std::vector<double>({-1, -1, -1}));
  const RavEWBReference& ref = m.GetWBReference();
  EXPECT_FALSE(ref.calc);
  RavZMatrix3 identity;
  identity.SetIdentity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ref.matrix.m[r][c], identity.m[r][c]);
  // The comparison is exact, so the weights must be stored as these very doubles. A weight got by
  // arithmetic can miss in the last bit: 0.1 + 0.2 is not equal to 0.3.
  EXPECT_EQ(std::vector<double>(ref.weights, ref.weights + 3), std::vector<double>({0.1, 0.6, 0.3}));
  EXPECT_EQ(ref.values[0], 8);
  EXPECT_EQ(ref.values[1], 160);
  double a = 0, b = 0;
  m.GetAsShotWB(&a, &b);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 1.0);
  m.GetAsShotWBSource(&a, &b);
  EXPECT_EQ(a, 5200.0);
  EXPECT_EQ(b, 0.003);
  EXPECT_EQ(m.GetAsShotSelection(), 0);  // the temperature pair
  // GetAutoResults fills six doubles, so a shorter array would be overrun.
  double autos[6];
  m.GetAutoResults(autos);
  EXPECT_EQ(std::vector<double>(autos, autos + 6), std::vector<double>({100, 100, -1, -1, -1, -1}));

  // The default parameter: brightness, white balance, tone and colour mode
  // off.
  const RavBRawReadParam& p = m.GetDevelopParam();
  // The getters accept null for outputs the caller does not want, and their return value alone
  // tells the method, 0 for off.
  EXPECT_EQ(p.GetBrightness(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.GetWB(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.GetTone(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.GetCM(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(DevelopManager, ThreadSettingsComeFromTheMachine) {
  for (const auto& machine : {std::pair{8, false}, std::pair{2, true}, std::pair{5, true}}) {
    RavEInitDevelopThreadDefaults(machine.first, machine.second);
    // Read after the init call and before the manager is built, so that both see the same
    // defaults. The two loops then compare the manager with them place by place.
    const RavEDevelopThreadDefaults d = RavEGetDevelopThreadDefaults();
    RavEDevelopISManager m;
    for (int32_t i = 0; i < kRavEPipelineThreadSlots; ++i) {
      EXPECT_EQ(m.IsThreadSlotEnabled(i), d.slotEnabled[i]) << i;
      EXPECT_EQ(m.GetThreadSlotParameter(i), d.slotParameter[i]) << i;
    }
    for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
      EXPECT_EQ(m.GetStageThreadCount(i), d.threadCount[i]) << i;
      EXPECT_EQ(m.GetStageThreadMode(i), d.threadMode[i]) << i;
    }
  }
  // Spot checks of the three machines of the codec and the editor.
  RavEInitDevelopThreadDefaults(8, false);
  RavEDevelopISManager codec;
  // Adds up four enable answers, which come to 4 when each slot answers 1.
  EXPECT_EQ(codec.IsThreadSlotEnabled(3) + codec.IsThreadSlotEnabled(4) + codec.IsThreadSlotEnabled(8) +
                codec.IsThreadSlotEnabled(12),
            4);
  EXPECT_EQ(codec.GetStageThreadCount(23), 2);
  EXPECT_EQ(codec.GetStageThreadMode(2), 0);
  RavEInitDevelopThreadDefaults(2, true);
  // The temporary is built after the defaults have changed, so it shows 3 for slot 14. The
  // duplicate below is held against the same number.
  EXPECT_EQ(RavEDevelopISManager().GetThreadSlotParameter(14), 3);

  // A duplicate copies the enable bytes but takes the thread parameters
  // from the defaults of the moment.
  RavEInitDevelopThreadDefaults(5, true);
  RavEDevelopISManager five;
  EXPECT_EQ(five.GetStageThreadCount(0), 32);
  EXPECT_EQ(five.GetStageThreadMode(23), 2);
  // Changing the defaults between building the original and duplicating it is what tells a copied
  // value from one fetched anew.
  RavEInitDevelopThreadDefaults(2, true);
  // Duplicate hands over a new object, and the container releases it at the end of the test.
  RavZObjContainer<RavEDevelopISManager> copy(five.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->IsThreadSlotEnabled(15), 1);
  EXPECT_EQ(copy->GetThreadSlotParameter(15), -1);
  EXPECT_EQ(copy->GetThreadSlotParameter(14), 3);
  EXPECT_EQ(copy->GetStageThreadCount(0), 32);
  // Puts the shared defaults back to 8 and false, so that tests run later in this process do not
  // inherit 2 and true.
  RavEInitDevelopThreadDefaults(8, false);
}

TEST(DevelopManager, DirtyRule) {
  // A shrink of 4 is enough to make this record unequal to the default one. The lambdas of the
  // table capture it and the region by reference, so both must outlive the table.
  RavBRawReadParam changed;
  changed.SetShrink(4);
  RavZObjContainer<RavERegion> region;
  region.CreateObject();
  // Each row gives one call with its expected status and dirty flag. A call that changes nothing,
  // or is refused, leaves the flag clear, yet some calls that succeed do so too, such as the
  // gain-map parameter. For the switches, 3 and -1 are refused in the first two places, while 7
  // and -5 are stored in the last two.
  const struct {
    const char* what;
    std::function<void(TestManager&)> prepare;  // before the flag is cleared
    std::function<int16_t(TestManager&)> act;
    int16_t status;
    bool dirty;
  } cases[] = {
      {"equal parameter, same format and orientation", nullptr,
       [](TestManager& m) {
         // A copy has another address but equal contents, so the row passes only if the manager
         // compares records by value.
         const RavBRawReadParam same(m.GetDevelopParam());
         return m.SetDevelopParam(&same, -2, 1, 1);
       },
       0, false},
      {"other parameter", nullptr, [&](TestManager& m) { return m.SetDevelopParam(&changed, -2, 1, 1); }, 0, true},
      {"null parameter, same format", nullptr, [](TestManager& m) { return m.SetDevelopParam(nullptr, -2, 1, 1); }, 0,
       false},
      {"null parameter, format change", nullptr, [](TestManager& m) { return m.SetDevelopParam(nullptr, 64, 1, 1); },
       0, true},
      {"apply-orientation change", nullptr, [](TestManager& m) { return m.SetDevelopParam(nullptr, -2, 0, 1); }, 0,
       true},
      {"orientation change", nullptr, [](TestManager& m) { return m.SetDevelopParam(nullptr, -2, 1, 6); }, 0, true},
      {"switch 1 out of range", nullptr, [](TestManager& m) { return m.SetStageSwitches(3, 0, 0, 0, 1); }, -1,
       false},
      {"switch 2 out of range", nullptr, [](TestManager& m) { return m.SetStageSwitches(0, -1, 0, 0, 1); }, -1,
       false},
      {"switches stored", nullptr, [](TestManager& m) { return m.SetStageSwitches(0, 0, 7, -5, 1); }, 0, true},
      {"clear warning without levels", nullptr, [](TestManager& m) { return m.ClearExposureWarning(); }, 0, false},
      {"clear warning with levels", [](TestManager& m) { m.SetExposureWarning(0.9, 0.1, -1); },
       [](TestManager& m) { return m.ClearExposureWarning(); }, 0, true},
      {"same warning levels", [](TestManager& m) { m.SetExposureWarning(0.9, 0.1, -1); },
       [](TestManager& m) { return m.SetExposureWarning(0.9, 0.1, -1); }, 0, false},
      {"held region again", [&](TestManager& m) { m.SetRegion(region); },
       [&](TestManager& m) { return m.SetRegion(region); }, 0, false},
      {"new region", nullptr, [&](TestManager& m) { return m.SetRegion(region); }, 0, true},
      {"clear region without one", nullptr, [](TestManager& m) { return m.ClearRegion(); }, 0, false},
      {"gain-map parameter", nullptr, [&](TestManager& m) { return m.SetRawReadParam(changed); }, 0, false},
      {"no layered bitmap", nullptr, [](TestManager& m) { return m.SetBSObject(nullptr); }, 0, false},
      {"automatic results cleared", nullptr, [](TestManager& m) { return m.ClearAutoResults(); }, 0, false},
      {"pipeline threads off", nullptr, [](TestManager& m) { return m.DisablePipelineThreads(); }, 0, true},
      {"as-shot gains", nullptr, [](TestManager& m) { return m.SetAsShotWB(1.5, 1.2); }, 0, true},
  };
  // A fresh manager for each row keeps rows independent. The flag is cleared after prepare because
  // construction and most setup calls leave it set, which would hide what the tested call does.
  for (const auto& c : cases) {
    TestManager m;
    if (c.prepare) c.prepare(m);
    m.m_dirty = 0;
    EXPECT_EQ(c.act(m), c.status) << c.what;
    EXPECT_EQ(m.IsDirty(), c.dirty) << c.what;
  }

  TestManager m;
  ASSERT_EQ(m.SetStageSwitches(0, 0, 7, -5, 1), 0);
  // The refused call offers new values in all five places, and none may be stored: the switches
  // stay 0, 0, 7, -5 and the input option, the fifth argument, stays 1.
  EXPECT_EQ(m.SetStageSwitches(3, 1, 1, 1, 0), -1);
  EXPECT_EQ(std::vector<int32_t>({m.GetStageSwitch(0), m.GetStageSwitch(1), m.GetStageSwitch(2), m.GetStageSwitch(3)}),
            std::vector<int32_t>({0, 0, 7, -5}));
  EXPECT_EQ(m.GetInputOption(), 1);
  ASSERT_EQ(m.SetDevelopParam(&changed, 64, 0, 8), 0);
  EXPECT_EQ(m.GetDevelopParam().GetShrink(), 4);
  EXPECT_EQ(m.GetOutputFormat(), 64);
  EXPECT_EQ(m.GetOrientation(), 8);
}

TEST(DevelopManager, WithoutInputTheAnswersAreNeutral) {
  RavEDevelopISManager m;
  EXPECT_EQ(m.GetInputOrientation(), 1);
  EXPECT_EQ(m.GetInputOrientation2(), 1);
  EXPECT_EQ(m.GetInputCFALayout(), -1);
  EXPECT_EQ(m.IsCached(), 0);
  EXPECT_EQ(m.GetInputImageInfo(), nullptr);
  EXPECT_EQ(m.GetInputRawInfo(), nullptr);
  RavZObjContainer<RavEImageServerInput> input;
  EXPECT_EQ(m.GetInput(&input), -1);
  EXPECT_FALSE(input);
  RavEImageHolder scan, last;
  EXPECT_EQ(m.GetScanSource(&scan), -1);
  EXPECT_EQ(m.GetLastServer(&last, 0, 0), -1);
  EXPECT_FALSE(last);
  // Starts out non-empty, so that the empty result proves the rectangle was overwritten and not
  // just left alone.
  RavZRect r(1, 2, 3, 4);
  m.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect());
  EXPECT_EQ(m.ChooseDisplayReduction(100, nullptr), -1);
}

TEST(DevelopManager, HalfReductionTable) {
  const int32_t three = 3, four = 4;
  // The factor is the largest that keeps size / factor at or above the minimum: 4000 / 8 is 500,
  // which still passes. With divisor 3 the answer is 6, since 8 is no multiple of 3 and 4000 / 12
  // falls below 500. A minimum of 100 still gives 16, although 4000 / 32 is 125, so the choice
  // stops there. For 999 even a half is too small, which leaves 1.
  const struct {
    int32_t size, minimum;
    const int32_t* divisor;
    int32_t factor;
  } cases[] = {
      {4000, 500, nullptr, 8}, {4000, 500, &three, 6}, {4000, 200, &four, 16},
      {4000, 100, nullptr, 16}, {100, 500, nullptr, 1}, {999, 500, nullptr, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RavEDevelopISManager::ChooseHalfReduction(c.size, c.minimum, c.divisor), c.factor)
        << c.size << " " << c.minimum;
  EXPECT_TRUE(RavEDevelopISManager::IsQuickKind(2));
  EXPECT_FALSE(RavEDevelopISManager::IsQuickKind(3));
}

// Adds nothing to its base but a suite name of its own, because GoogleTest does not let TEST and
// TEST_F share one suite.
class DevelopManagerChain : public DevelopHostTest {};

TEST_F(DevelopManagerChain, DuplicateSharesAndResetReleases) {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  // Declared before the manager, so it is destroyed after it and the storage outlives the chain
  // that was opened on it.
  MemoryFile file(KvrBuilder(o).Build());
  RavYPathSpecA path = PathOf("stream.kvr");
  TestManager m;
  ASSERT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0);
  RavEImageServerInput* input = m.GetInputStage();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(m.GetInputCFALayout(), 1);
  EXPECT_NE(m.GetInputRawInfo(), nullptr);
  // A random-access input on a square grid and no caching stage: cached.
  EXPECT_EQ(m.IsCached(), 1);

  RavZObjContainer<RavERegion> region;
  region.CreateObject();
  m.SetRegion(region);
  // No caching stage of the chain builder's own: the test places one after
  // the chain is built.
  ASSERT_EQ(m.SetStageSwitches(0, 0, 0, 0, 0), 0);
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  // CreateObject fills the manager's container and returns a plain pointer. The stage is not
  // linked into the built chain, so the result stage stays what it was.
  RavEImageServerFilterCache* cache = m.m_caching[2].CreateObject();
  RavEISThread* thread = m.m_threadStage[3].CreateObject();
  ASSERT_TRUE(cache && thread);
  EXPECT_EQ(last.GetObject(), m.GetResultStage());
  // The input is also the first stage, so two containers hold it, which is why a duplicate adds
  // two references to it below but one to the cache.
  EXPECT_EQ(m.GetFirstStage(), input);
  RavZRect r;
  m.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 64, 48));
  // The largest factor of the half-size table that keeps 64 / factor >= 10.
  EXPECT_EQ(m.ChooseDisplayReduction(10, nullptr), 6);

  // Both counts are taken just before duplicating. The inner block ends the duplicate's life,
  // after which the counts must be back at these values, or a reference was leaked or dropped too
  // often.
  const int32_t inputRefs = input->m_refCount;
  const int32_t cacheRefs = cache->m_refCount;
  {
    RavZObjContainer<RavEDevelopISManager> duplicate(m.Duplicate());
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->GetInputStage(), input);
    EXPECT_EQ(duplicate->GetResultStage(), m.GetResultStage());
    EXPECT_EQ(duplicate->GetFirstStage(), input);
    EXPECT_EQ(duplicate->CachingContainer(2).GetObject(), cache);
    EXPECT_EQ(duplicate->ThreadContainer(3).GetObject(), thread);
    EXPECT_EQ(duplicate->GetRegion(), region.GetObject());
    EXPECT_EQ(duplicate->GetBlockSemaphore(), m.GetBlockSemaphore());
    EXPECT_EQ(input->m_refCount, inputRefs + 2);  // input and first-stage containers
    EXPECT_EQ(cache->m_refCount, cacheRefs + 1);
  }
  EXPECT_EQ(input->m_refCount, inputRefs);
  EXPECT_EQ(cache->m_refCount, cacheRefs);

  // The third caching stage is what a scan reads; an uncached one keeps
  // IsCached at 0.
  RavEImageHolder scan;
  ASSERT_EQ(m.GetScanSource(&scan), 0);
  EXPECT_EQ(scan.GetObject(), cache);

  // Gives ReleaseChain something to reset beyond the stages: the warning level must be back at -1
  // and the as-shot selection at 0 afterwards.
  m.SetExposureWarning(0.9, 0.1, -1);
  m.SetAsShotWB(2.0, 1.5);
  // From here on the plain thread pointer must not be used, as the manager's container held that
  // stage. The cache lives on through scan and the result stage through last.
  ASSERT_EQ(m.ReleaseChain(), 0);
  EXPECT_EQ(m.GetInputStage(), nullptr);
  EXPECT_EQ(m.GetResultStage(), nullptr);
  EXPECT_FALSE(m.m_caching[2]);
  EXPECT_FALSE(m.m_threadStage[3]);
  EXPECT_EQ(m.GetRegion(), nullptr);
  EXPECT_TRUE(m.IsDirty());
  double high = 0;
  m.GetExposureWarning(&high, nullptr, nullptr);
  EXPECT_EQ(high, -1.0);
  EXPECT_EQ(m.GetAsShotSelection(), 0);
  // The caller's references keep the stages alive.
  EXPECT_EQ(m.GetFirstStage(), nullptr);
  EXPECT_NE(last->GetClassID(), 0);
}

TEST_F(DevelopManagerChain, ScanSourceOfAnInputWithoutSquareGrid) {
  TestManager m;
  RavZObjContainer<RavEISInputBayerKVR> square;
  m.m_input = square.CreateObject();  // an unopened input on a square grid
  RavEImageHolder scan;
  EXPECT_EQ(m.GetScanSource(&scan), 0);
  RavZObjContainer<GridInput> grid;
  grid.CreateObject();
  // Swapping the input under the same manager leaves the grid as the one difference, so the -1
  // that follows comes from the layout and not from the input being unopened.
  m.m_input = grid.GetObject();
  EXPECT_EQ(m.GetScanSource(&scan), -1);
  EXPECT_EQ(m.GetInputCFALayout(), 3);
  EXPECT_EQ(m.IsCached(), 0);
}

}  // namespace

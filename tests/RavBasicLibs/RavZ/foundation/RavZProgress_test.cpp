/*
 * Tests progress reporting through a recorder that stores each percent it is given. The plain
 * cases drive Begin, SetPos and End directly and compare the recorded percents. The divider cases
 * bind a RavZProgressDivide to a parent with SetParent and look at what reaches that parent;
 * several clear the recorder after binding, so that only later reports are compared.
 */
#include "RavZ/foundation/RavZProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A progress that records every percent it receives and answers a cancel
// flag the test sets.
class RecordingProgress : public RavZProgress {
 public:
  void OnProgress(int32_t percent) override { seen.push_back(percent); }
  bool IsCanceled() override {
    ++cancelQuestions;
    return cancelAnswer;
  }
  bool IsPollingEnabled() override { return polling; }

  std::vector<int32_t> seen;
  bool cancelAnswer = false;
  bool polling = false;
  int cancelQuestions = 0;
};

// 1 of 200 shows as 1 rather than 0 and 199 of 200 as 99. SetPos(200) and End together add a
// single entry, 100.
TEST(RavZProgress, PercentRunsFromOneTo99AndEndsAt100) {
  RecordingProgress p;
  EXPECT_EQ(p.SetPos(1), -1);  // not active
  EXPECT_EQ(p.End(), -1);
  p.Begin(200);
  p.SetPos(1);
  p.SetPos(199);
  p.SetPos(200);
  p.End();
  EXPECT_EQ(p.seen, (std::vector<int32_t>{0, 1, 99, 100}));
  EXPECT_FALSE(p.IsActive());
}

TEST(RavZProgress, ZeroTotalRelativeStepsAndSuspension) {
  RecordingProgress p;
  p.Begin(0);
  p.SetPos(5);
  EXPECT_EQ(p.CalcPercent(), 0);
  EXPECT_EQ(p.seen, (std::vector<int32_t>{0}));

  p.Begin(100);  // ends the running one first
  p.SetPos(10, true);
  p.SetPos(10, true);
  EXPECT_EQ(p.GetCurrent(), 20);

  p.Suspend();
  size_t before = p.seen.size();
  // While suspended, calls return 0 instead of the -1 of an inactive progress, and End leaves the
  // progress active.
  EXPECT_EQ(p.SetPos(50), 0);
  EXPECT_EQ(p.End(), 0);
  EXPECT_EQ(p.seen.size(), before);
  EXPECT_TRUE(p.IsActive());
  p.Resume();
}

TEST(RavZProgress, CancelledProgressDoesNotReportItsEnd) {
  RecordingProgress p;
  p.Begin(10);
  p.SetCanceled();
  p.End();
  EXPECT_EQ(p.seen, (std::vector<int32_t>{0}));
}

struct DivideCase {
  double ratio;
  int32_t start;  // percent reported by the divider's own progress side
  std::vector<int32_t> expected;  // forwarded at half steps, then at End
};

TEST(RavZProgressDivide, ForwardsTheBlendOfStartAndOwnPercent) {
  // The values fit start * (1 - ratio) + own * ratio. With ratio 0.5 and start 0, step 5 of 10
  // gives 25 and End gives 50. With ratio 0 the own percent has no weight, so the start of 40
  // arrives once and is not repeated.
  const DivideCase cases[] = {
      {0.5, 0, {25, 50}},
      {1.0, 0, {50, 100}},
      {0.0, 40, {40}},  // only the start reaches the parent
  };
  for (const DivideCase& c : cases) {
    RecordingProgress parent;
    RavZProgressDivide d;
    d.SetRatio(c.ratio);
    d.SetParent(&parent, 10);
    parent.seen.clear();
    if (c.start) d.OnProgress(c.start);
    d.SetPos(5);
    d.End();
    EXPECT_EQ(parent.seen, c.expected) << "ratio " << c.ratio;
    EXPECT_EQ(d.SetPos(1), -1);  // unbound after End
  }
}

TEST(RavZProgressDivide, RatioIsClampedAndNaNBecomesZero) {
  RavZProgressDivide d;
  d.SetRatio(2.0);
  EXPECT_EQ(d.GetRatio(), 1.0);
  d.SetRatio(-1.0);
  EXPECT_EQ(d.GetRatio(), 0.0);
  // NaN fails every ordered comparison, so clamping by comparison alone could let it through.
  d.SetRatio(std::nan(""));
  EXPECT_EQ(d.GetRatio(), 0.0);
}

TEST(RavZProgressDivide, SlaveReportsIntoTheDivider) {
  RecordingProgress parent;
  RavZProgressDivide d;
  d.SetParent(&parent, 1);
  RavZProgress& inner = d.GetSlave();
  inner.Begin(4);
  // The slave feeds the divider's own percent, while OnProgress on the divider sets the start. No
  // ratio was set, so the 25 below also pins the default of 0.5.
  inner.SetPos(2);  // 50 percent of the inner work
  EXPECT_EQ(d.GetOwnPercent(), 50);
  EXPECT_EQ(parent.seen.back(), 25);
  EXPECT_EQ(inner.GetType(), 3);
  EXPECT_EQ(d.GetType(), 2);
}

TEST(RavZProgressDivide, OnlyOneLevelOfAChainPolls) {
  RecordingProgress root;
  RavZProgressDivide outer;
  outer.SetPolling(true);
  outer.SetParent(&root, 10);
  EXPECT_TRUE(outer.IsPolling());

  RavZProgressDivide inner;
  inner.SetPolling(true);
  // The outer divider already polls, so the inner one gives up its own request.
  inner.SetParent(&outer, 10);
  EXPECT_FALSE(inner.IsPolling());
  EXPECT_TRUE(inner.IsPollingEnabled());  // answered by the polling parent

  root.polling = true;
  RavZProgressDivide underPollingRoot;
  underPollingRoot.SetPolling(true);
  underPollingRoot.SetParent(&root, 10);
  EXPECT_FALSE(underPollingRoot.IsPolling());
}

TEST(RavZProgressDivide, LatchedCancelSilencesEnd) {
  RecordingProgress parent;
  RavZProgressDivide d;
  d.SetParent(&parent, 10);
  parent.cancelAnswer = true;
  EXPECT_TRUE(d.IsCanceled());
  parent.cancelAnswer = false;
  EXPECT_TRUE(d.IsCanceled());  // latched
  EXPECT_TRUE(d.GetSlave().IsCanceled());
  parent.seen.clear();
  d.End();
  EXPECT_TRUE(parent.seen.empty());
}

TEST(RavZProgressDivide, StepTotalZeroStoresThePositionOnly) {
  RecordingProgress parent;
  RavZProgressDivide d;
  d.SetParent(&parent, 0);
  parent.seen.clear();
  // A step total of 0 or less still counts as bound: SetPos returns 0, not -1.
  EXPECT_EQ(d.SetPos(5), 0);
  EXPECT_EQ(d.GetStepPosition(), 5);
  EXPECT_TRUE(parent.seen.empty());
  d.SetParent(&parent, -3);
  EXPECT_EQ(d.SetPos(7), 0);
  EXPECT_EQ(d.GetStepPosition(), 7);
}

TEST(RavZProgressDivide, RebindingEndsThePreviousBinding) {
  RecordingProgress first, second;
  RavZProgressDivide d;
  d.SetRatio(1.0);
  d.SetParent(&first, 10);
  // Rebinding acts as End for the first parent, which gets 100 although no step was made.
  d.SetParent(&second, 10);
  EXPECT_EQ(first.seen.back(), 100);
  EXPECT_EQ(d.GetParent(), &second);
}

}  // namespace

/*
 * Checks how a progress object answers whether the work is cancelled, with its own flag or through
 * a callback that logs each call in a recorder. The recorder travels as the callback's context
 * pointer, and its answer can be changed between calls: 0 cancels, 1 goes on.
 */
#include "RavE/manager/RavEProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
  int32_t total;
  int32_t percent;
  void* context;
  std::string name;
};

struct Recorder {
  std::vector<Call> calls;
  uint8_t answer = 1;
};

uint8_t Record(int32_t total, int32_t percent, void* context, RavZString* name) {
  auto* r = static_cast<Recorder*>(context);
  r->calls.push_back({total, percent, context, name ? std::string(static_cast<const char*>(*name)) : ""});
  return r->answer;
}

TEST(Progress, WithoutCallbackTheCancelFlagAnswers) {
  RavEProgress p;
  EXPECT_FALSE(p.IsCanceled());
  p.SetCanceled();
  EXPECT_TRUE(p.IsCanceled());
}

TEST(Progress, CallbackSeesTheLastPercentAndCancels) {
  Recorder r;
  RavEProgress p;
  p.SetCallback(&Record, &r, "Develop");
  EXPECT_FALSE(p.IsCanceled());
  ASSERT_EQ(p.Begin(200), 0);
  ASSERT_EQ(p.SetPos(90), 0);  // 45 %
  EXPECT_FALSE(p.IsCanceled());
  // Only the two IsCanceled calls reached the callback; Begin and SetPos did not. Position 90 of
  // 200 arrives as 45 of 100.
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].total, 100);
  EXPECT_EQ(r.calls[0].percent, 0);  // nothing reported yet
  EXPECT_EQ(r.calls[1].percent, p.GetReportedPercent());
  EXPECT_EQ(r.calls[1].percent, 45);
  EXPECT_EQ(r.calls[1].context, &r);
  EXPECT_EQ(r.calls[1].name, "Develop");

  r.answer = 0;
  EXPECT_TRUE(p.IsCanceled());
  r.answer = 1;
  EXPECT_TRUE(p.IsCanceled());  // a cancel holds
}

}  // namespace

/*
 * Checks assertion reporting and the default message box hook. The fixture swaps in a scripted
 * hook that logs each box and replays queued answers; tests then load counters or record failures,
 * run a report, and compare the logged boxes with the counters left behind. The log and the queue
 * are globals because the hook is a plain function pointer, so the fixture clears both before each
 * test.
 */
#include "host/RavXDebug.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/rav_messagebox.h"
#include "RavZ/foundation/RavZDebug.h"

namespace {

struct Box {
  std::string text;
  UINT style;
};
std::vector<Box> g_boxes;
std::vector<int> g_answers;

// Answers are consumed front first, and an empty queue yields IDOK. Null text is logged as an
// empty string because std::string cannot be built from null.
int Scripted(const char* text, UINT style) {
  g_boxes.push_back({text ? text : "", style});
  if (g_answers.empty()) return IDOK;
  int a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_answers.clear();
    previous = RavPlatformSetMessageBoxHook(&Scripted);
  }
  void TearDown() override { RavPlatformSetMessageBoxHook(previous); }
  RavPlatformMessageBoxHook previous = nullptr;
  RavXDebugAssertReport report;
};

TEST_F(ReportTest, ZeroCountersShowNothing) {
  report.Report();
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(report.ReportSuppressed(), 0);
}

TEST_F(ReportTest, SuppressedAnsweredNoAsksOnce) {
  // The arguments are the main thread, suppressed and other thread counts, in that order.
  report.SetCounts(0, 2, 0);
  report.SetLastMessage("last failure");
  g_answers = {IDNO};
  EXPECT_EQ(report.ReportSuppressed(), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].style, MB_ICONQUESTION | MB_YESNO);
  EXPECT_NE(g_boxes[0].text.find("、2 回のアサートを検出しました。"), std::string::npos);
  EXPECT_EQ(report.GetSuppressedCount(), 0);

  // The message is not set again, so it must outlive the first report; IDYES then brings it up in
  // a second box.
  report.SetCounts(0, 1, 0);
  g_boxes.clear();
  g_answers = {IDYES};
  EXPECT_EQ(report.ReportSuppressed(), 1);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1].text, "last failure");
  EXPECT_EQ(g_boxes[1].style, MB_ICONINFORMATION);
}

TEST_F(ReportTest, OtherThreadsThenTheTotal) {
  report.SetCounts(1, 0, 3);
  g_answers = {IDOK, IDYES};
  report.Report();
  ASSERT_EQ(g_boxes.size(), 2u);
  char buffer[512];
  ASSERT_GT(RavZDebugLogGetPath(buffer, sizeof buffer), 0);
  const std::string path = buffer;
  EXPECT_EQ(g_boxes[0].style, MB_OK);
  EXPECT_NE(g_boxes[0].text.find("サブスレッドが 3 回アサートしています。"), std::string::npos);
  EXPECT_NE(g_boxes[0].text.find("\n" + path + "\n"), std::string::npos);
  EXPECT_EQ(g_boxes[1].style, MB_YESNO);
  EXPECT_NE(g_boxes[1].text.find("全部で 4 回のアサート"), std::string::npos);
  EXPECT_NE(g_boxes[1].text.find(path), std::string::npos);
  EXPECT_EQ(report.GetMainThreadCount(), 0);
  EXPECT_EQ(report.GetOtherThreadCount(), 0);
}

TEST_F(ReportTest, RecordingCountsByThread) {
  report.Record("a", true);
  report.Record("b", false);
  // The thread, not the flag, decides the counter: "c" passes true yet counts as another thread's.
  // Joining first makes the reads below race-free.
  std::thread([&] { report.Record("c", true); }).join();
  EXPECT_EQ(report.GetMainThreadCount(), 2);
  EXPECT_EQ(report.GetOtherThreadCount(), 1);
  EXPECT_EQ(report.GetSuppressedCount(), 1);
}

TEST(RavXDebug, DefaultHookAnswersNoToQuestionsAndOkOtherwise) {
  EXPECT_EQ(RavPlatformMessageBox("question?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(RavPlatformMessageBox("note", MB_OK), IDOK);
  EXPECT_EQ(RavXMessageBoxRaised("note", MB_ICONINFORMATION), IDOK);
}

}  // namespace

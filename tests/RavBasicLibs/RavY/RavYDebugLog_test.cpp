/*
 * Drives the process-wide debug log in its two roles: a ring of text records, and a stack of open
 * sessions for each thread. Since the log is global, LogOn sets it up for a test and takes it down
 * again, so no state leaks into the next one. A session logs its entry when constructed and its
 * exit when destroyed; with tracking on, it also goes on and off its thread's stack and reports to
 * the callback.
 */
#include "RavY/RavYDebugLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/rav_thread.h"

namespace {

// Switches the log on with a ring of n records for one test.
class LogOn {
 public:
  explicit LogOn(int32_t n) {
    RavYDebugLogGlobal().AllocRing(n);
    RavYDebugLogGlobal().SetOn(true);
  }
  // Logging stops before the ring is released. The callback is cleared as well, because its user
  // pointer refers to a local of the test.
  ~LogOn() {
    RavYDebugLogGlobal().SetOn(false);
    RavYDebugLogGlobal().AllocRing(0);
    RavYDebugLogSetTracking(false);
    RavYDebugLogSetSessionCallback(nullptr, nullptr);
  }
};

std::string Text(int32_t index, int32_t* kind = nullptr) {
  RavZStringEx2 text;
  if (!RavYDebugLogGlobal().GetRecord(index, nullptr, nullptr, &text, nullptr, nullptr, kind)) return "<none>";
  return static_cast<const char*>(text);
}

TEST(RavYDebugLog, OffOrWithoutRingStoresNothing) {
  // LogOn is not used here, as the switch and the ring have to be tested apart.
  EXPECT_EQ(RavYDebugLogGlobal().Trace("x", "f.cpp", 1), 0);
  RavYDebugLogGlobal().SetOn(true);
  EXPECT_EQ(RavYDebugLogGlobal().Trace("x", "f.cpp", 1), 0);  // no ring
  RavYDebugLogGlobal().SetOn(false);
}

TEST(RavYDebugLog, RingOfFourOverwritesItsFirstRecord) {
  LogOn on(4);
  const char* texts[] = {"one", "two", "three", "four", "five"};
  for (const char* t : texts) EXPECT_EQ(RavYDebugLogGlobal().Trace(t, "f.cpp", 3), 1);
  // The index names a slot, not an age: the fifth record wraps to slot 0, which leaves the oldest
  // one, "two", in slot 1.
  EXPECT_EQ(Text(0), "five");
  EXPECT_EQ(Text(1), "two");
  EXPECT_EQ(Text(3), "four");
  uint32_t thread = 0;
  int32_t line = 0;
  RavZStringEx2 file;
  ASSERT_TRUE(RavYDebugLogGlobal().GetRecord(0, nullptr, &thread, nullptr, &file, &line, nullptr));
  EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_STREQ(static_cast<const char*>(file), "f.cpp");
  EXPECT_EQ(line, 3);
}

// More logging threads than records: every record is filled whole by one
// thread at a time.
TEST(RavYDebugLog, SmallRingUnderManyThreads) {
  LogOn on(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      std::string text = "thread " + std::to_string(t);
      // The text arrives in two parts, so a record mixed from two writers, or read half filled,
      // would lack the start or the end checked below.
      for (int i = 0; i < 500; ++i) RavYDebugLogGlobal().AddCurrentThread(text.c_str(), " step", "t.cpp", i, 0);
    });
  for (auto& th : threads) th.join();
  for (int32_t i = 0; i < 2; ++i) {
    std::string text = Text(i);
    EXPECT_EQ(text.rfind("thread ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 5), " step") << text;
  }
}

TEST(RavYDebugLog, SessionsLogEntryAndExit) {
  LogOn on(8);
  {
    RavYDebugLogSession s("Read", "r.cpp", 10);
    // The result shows up only in the exit text; "Plain" sets none and its exit has no "ret" part.
    s.SetResult(-3);
  }
  { RavYDebugLogSession s("Plain", nullptr, 11); }
  int32_t kind = 0;
  EXPECT_EQ(Text(0, &kind), "Read Enterd.");
  EXPECT_EQ(kind, RAVY_DEBUGLOG_ENTRY);
  EXPECT_EQ(Text(1, &kind), "Read Exit. (ret=-3)");
  EXPECT_EQ(kind, RAVY_DEBUGLOG_EXIT);
  EXPECT_EQ(Text(2), "Plain Enterd.");
  EXPECT_EQ(Text(3), "Plain Exit.");
}

struct Calls {
  std::vector<int> depths;  // stack size at each call, -1 for a removed stack
  std::vector<int> entries;
};

void Record(void* user, int32_t entry, uint32_t, RavYDebugLogSession*, RavZListDebugLog* stack) {
  auto* c = static_cast<Calls*>(user);
  c->entries.push_back(entry);
  // The -1 keeps a null stack apart from one that exists with a count of zero.
  c->depths.push_back(stack ? stack->GetCount() : -1);
}

TEST(RavYDebugLog, TrackedSessionsBuildAPerThreadStack) {
  // No ring is needed here: tracking and the callback work without stored records.
  LogOn on(0);
  Calls calls;
  RavYDebugLogSetTracking(true);
  RavYDebugLogSetSessionCallback(&Record, &calls);
  uint32_t me = GetCurrentThreadId();
  {
    RavYDebugLogSession outer("outer", "a.cpp", 1);
    {
      RavYDebugLogSession inner("inner", "a.cpp", 2);
      EXPECT_EQ(RavYDebugLogGetStackDepth(me), 2);
    }
    EXPECT_EQ(RavYDebugLogGetStackDepth(me), 1);
  }
  EXPECT_EQ(RavYDebugLogGetStackDepth(me), 0);
  EXPECT_EQ(calls.entries, (std::vector<int>{1, 1, 0, 0}));
  // The exit call comes after the session has left the stack, so inner's exit reports 1. Outer's
  // exit empties the stack, which is then removed and passed as null.
  EXPECT_EQ(calls.depths, (std::vector<int>{1, 2, 1, -1}));

  // A session opened before tracking was on changes nothing at its end.
  RavYDebugLogSetTracking(false);
  {
    RavYDebugLogSession early("early", nullptr, 0);
    RavYDebugLogSetTracking(true);
  }
  EXPECT_EQ(RavYDebugLogGetStackDepth(me), 0);

  RavZListDebugLog empty(me);
  EXPECT_EQ(empty.RemoveTail(), -10203);
}

}  // namespace

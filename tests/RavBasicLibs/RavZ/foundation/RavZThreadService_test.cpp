/*
 * Checks what a job's wait and result calls answer in each queue state, with no service running:
 * the first test queues, runs and finishes the job by hand on its own thread.
 */
#include "RavZ/foundation/RavZThreadService.h"

#include <gtest/gtest.h>

#include "RavZ/foundation/RavZThreadBase.h"

namespace {

int16_t ReturnArgument(void*, int32_t argument) { return static_cast<int16_t>(argument); }

TEST(RavZThreadServiceJob, WaitsFollowTheQueueState) {
  RavZThreadServiceJobContainer job(new RavZThreadServiceJob(&ReturnArgument, nullptr, 42));
  int16_t result = 0;
  EXPECT_EQ(job->WaitFinished(0), -1);  // never queued
  EXPECT_EQ(job->GetResult(nullptr), -1);

  job->MarkQueued();
  // Queued but not run: a poll and a short wait both answer busy.
  EXPECT_EQ(job->WaitFinished(0), RAVZ_THREAD_BUSY);
  EXPECT_EQ(job->WaitFinished(3), RAVZ_THREAD_BUSY);
  job->RunAndSignal();
  EXPECT_EQ(job->WaitFinished(0), 0);
  EXPECT_EQ(job->GetResult(&result), 0);
  EXPECT_EQ(result, 42);

  job->MarkQueued();
  job->MarkFinished();  // cancelled
  // An endless wait must return here, because the job is finished although it never ran.
  EXPECT_EQ(job->WaitFinished(-1), -1);
}

TEST(RavZThreadService, ShortcutWithoutServiceAnswersMinusOne) {
  // Holds only while nothing in this process has created the global service.
  ASSERT_EQ(RavZThreadServiceGlobal().GetObject(), nullptr);
  RavZThreadServiceJobContainer job(new RavZThreadServiceJob(&ReturnArgument, nullptr, 1));
  EXPECT_EQ(RavZThreadServiceSubmitJob(job, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1), -1);
  EXPECT_EQ(job->WaitFinished(0), -1);  // not queued
}

}  // namespace

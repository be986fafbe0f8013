/*
 * Records reads into a table of file blocks, with the range read in each block and the blocks read
 * next, and checks the ranges predicted from it. A recording goes from SetFileSize through
 * RecordRead to StopRecording, and Merge then adds it to a learned table of the same block size.
 * Predict turns a requested read into two ranges to fetch. The database part hands out one shared
 * table per name, for the whole process.
 */
#include "RavZ/foundation/RavZFileReadAnalizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStringEx2.h"

namespace {

TEST(RavZFileReadAnalizer, RecordsLowestHighestAndMoves) {
  RavZFileReadAnalizer a(65536);
  ASSERT_EQ(a.SetFileSize(200000), 0);
  EXPECT_EQ(a.SetFileSize(200000), 1);
  a.RecordRead(0, 100);
  a.RecordRead(70000, 100);
  a.RecordRead(200, 100);
  const auto* b0 = a.GetBlock(0);
  const auto* b1 = a.GetBlock(1);
  ASSERT_TRUE(b0 && b1);
  EXPECT_EQ(b0->lowest, 0);
  // One range covers both reads in the block, 0-99 and 200-299; the gap between them is not kept.
  EXPECT_EQ(b0->highest, 299);
  EXPECT_EQ(b0->next[0], 1);
  EXPECT_EQ(b0->count[0], 1);
  // Positions are relative to the block: 70000 - 65536 = 4464, and the last of 100 bytes is 4563.
  EXPECT_EQ(b1->lowest, 4464);
  EXPECT_EQ(b1->highest, 4563);
  EXPECT_EQ(b1->next[0], 0);
  EXPECT_EQ(b1->count[0], 1);
  EXPECT_EQ(a.StopRecording(true), 0);
  EXPECT_EQ(a.StopRecording(true), 1);
  // The last read was in block 0, so the closing mark goes there, in the slot after the move to
  // block 1.
  EXPECT_EQ(a.GetBlock(0)->next[1], RavZFileReadAnalizer::kClosedNext);
}

TEST(RavZFileReadAnalizer, FifthSuccessorReplacesFirstLeastCounted) {
  RavZFileReadAnalizer a(16);
  ASSERT_EQ(a.GrowTable(10), 0);
  a.AddTransition(0, 1, 3);
  a.AddTransition(0, 2, 1);
  a.AddTransition(0, 3, 2);
  a.AddTransition(0, 4, 1);
  // The four slots are now full with counts 3, 1, 2 and 1. Slots 1 and 3 tie for the lowest; the
  // first of them is given to block 5, and block 4 stays in slot 3.
  a.AddTransition(0, 5, 7);
  const auto* b = a.GetBlock(0);
  EXPECT_EQ(b->next[1], 5);
  EXPECT_EQ(b->count[1], 7);
  EXPECT_EQ(b->next[3], 4);
}

TEST(RavZFileReadAnalizer, EmptyTablePredictionAndExtension) {
  RavZFileReadAnalizer a(65536);
  EXPECT_EQ(a.ExtendForward(109, 0.4), 5 * 65536 - 1);
  int64_t s = 0, l = 0, s2 = 0, l2 = 0;
  // With nothing learned, both ranges get the length passed last, 65546, and the second starts
  // where the first ends: 100 + 65546 = 65646.
  ASSERT_EQ(a.Predict(100, 10, &s, &l, &s2, &l2, 4096, 65546), 0);
  EXPECT_EQ(s, 100);
  EXPECT_EQ(l, 65546);
  EXPECT_EQ(s2, 65646);
  EXPECT_EQ(l2, 65546);
}

TEST(RavZFileReadAnalizer, LearnedMoveGivesSecondRange) {
  // Reading block 0 and then jumping to block 5 teaches a second range.
  RavZFileReadAnalizer own(1000);
  ASSERT_EQ(own.SetFileSize(10000), 0);
  own.RecordRead(0, 1000);
  own.RecordRead(5100, 200);
  own.StopRecording(false);
  RavZFileReadAnalizer learned(1000);
  ASSERT_EQ(learned.Merge(&own), 0);
  EXPECT_EQ(learned.GetBlock(5)->widest, 200);
  int64_t s = 0, l = 0, s2 = 0, l2 = 0;
  ASSERT_EQ(learned.Predict(0, 100, &s, &l, &s2, &l2, 100, 1000), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 1000);
  // Block 5 starts at 5000, but the second range starts at the lowest position read in it, 100
  // further on, and is as long as the widest read there.
  EXPECT_EQ(s2, 5100);
  EXPECT_EQ(l2, 200);
  RavZFileReadAnalizer other(512);
  // With another block size the same index would mean another part of the file, so the tables
  // cannot be added up.
  EXPECT_EQ(learned.Merge(&other), -1);
  EXPECT_EQ(learned.Merge(nullptr), -1);
}

TEST(RavZFileReadAnalizer, BlockSizeBelowOneRefused) {
  RavZFileReadAnalizer a(100);
  ASSERT_EQ(a.GrowTable(9), 0);
  EXPECT_EQ(a.SetBlockSize(0), -1);
  EXPECT_EQ(a.SetBlockSize(-5), -1);
  // The refused sizes left the old one in place.
  EXPECT_EQ(a.GetBlockSize(), 100);
  ASSERT_EQ(a.SetBlockSize(300), 0);
  EXPECT_EQ(a.GetTableLength(), 4);
  RavZObjContainer<RavZFileReadAnalizer> out;
  EXPECT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer("X", &out, 0), -1);
  EXPECT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer("X", nullptr, 10), -1);
}

TEST(RavZFileReadAnalizer, WriteTableShowsGapsAsDots) {
  RavZFileReadAnalizer a(0x100);
  RavZStringEx2 text;
  EXPECT_EQ(a.WriteTable(text), 1);
  ASSERT_EQ(a.SetFileSize(0x1000), 0);
  a.RecordRead(0x300, 0x10);
  a.RecordRead(0x400, 0x10);
  EXPECT_EQ(a.WriteTable(text), 0);
  // Block 0 gets a row although nothing was read in it; the dots stand for blocks 1 and 2, and for
  // those after 4. "4(  1)" in row 3 means that block 4 was read next once.
  const std::string expected =
      "BlockSize=256\n"
      "Idx: StartPos- EndPos|  Start-  End| Bytes    Max NXT Reading Block(s).\n"
      "   :    absolute     |   relative  |\n"
      "  0:         -       |       -     |              NXT=   [   ]    [   ]    [   ]    [   ] \n"
      "...\n"
      "  3:0x0000300-000030f|0x00000-0000f|    16      0 NXT=  4(  1)    [   ]    [   ]    [   ] \n"
      "  4:0x0000400-000040f|0x00000-0000f|    16      0 NXT=   [   ]    [   ]    [   ]    [   ] \n"
      "...\n";
  EXPECT_EQ(std::string(text.GetText()), expected);
}

TEST(RavZFileReadAnalizerDataBase, SharesByNameAndReportsInNameOrder) {
  RavZObjContainer<RavZFileReadAnalizer> b1, b2, a;
  ASSERT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer("DbTestB", &b1, 64), 0);
  // The name is known already, so the existing table comes back and the 128 is ignored.
  ASSERT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer("DbTestB", &b2, 128), 0);
  EXPECT_EQ(b1.GetObject(), b2.GetObject());
  EXPECT_EQ(b2->GetBlockSize(), 64);
  ASSERT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer("DbTestA", &a, 64), 0);
  b1->RecordRead(0, 10);
  a->RecordRead(0, 10);
  RavZStringEx2 text;
  // Other tests in the same process may have added tables, so only a lower bound holds.
  EXPECT_GE(RavZFileReadAnalizerDataBase::WriteAll(&text), 2);
  const std::string all = text.GetText();
  const auto pa = all.find("CameraName=DbTestA\n");
  const auto pb = all.find("CameraName=DbTestB\n");
  ASSERT_NE(pa, std::string::npos);
  ASSERT_NE(pb, std::string::npos);
  // DbTestB was created first, so this order can only come from the names.
  EXPECT_LT(pa, pb);
  EXPECT_EQ(RavZFileReadAnalizerDataBase::WriteAll(nullptr), -1);
}

TEST(RavZFileReadAnalizerDataBase, AttachRefusedByPlainStorages) {
  EXPECT_EQ(RavZAttachReadPattern(nullptr, "x", 65536), -1);
  char block[4] = {};
  RavZStorageMemory memory(block, 4);
  EXPECT_EQ(RavZAttachReadPattern(&memory, nullptr, 65536), 0);
}

}  // namespace

#include <thread>

namespace {

TEST(RavZFileReadAnalizer, SharedPatternMergeAndPredictOnTwoThreads) {
  // One learned pattern, merged into on one thread (its table grows) while
  // another predicts from it.
  RavZFileReadAnalizer learned(4096);
  std::thread merger([&] {
    for (int i = 1; i <= 200; ++i) {
      RavZFileReadAnalizer own(4096);
      // The last file size is 200 * 40960 = 8192000 bytes, or 2000 blocks of 4096, which is the
      // table length expected at the end.
      own.SetFileSize(int64_t{i} * 40960);
      own.RecordRead(0, 100);
      own.RecordRead(int64_t{i} * 40000, 500);
      own.StopRecording(true);
      ASSERT_EQ(learned.Merge(&own), 0);
    }
  });
  int64_t s = 0, l = 0, s2 = 0, l2 = 0;
  for (int i = 0; i < 2000; ++i) {
    learned.Predict(int64_t{i} * 997, 100, &s, &l, &s2, &l2, 4096, 1 << 20);
    // How much has been merged by now depends on the threads' timing, so only the minimum length
    // passed in, 4096, can be checked.
    ASSERT_GE(l, 4096);
  }
  merger.join();
  EXPECT_GE(learned.GetTableLength(), 2000);
}

}  // namespace

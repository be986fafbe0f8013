/*
 * Tests a file storage that serves reads from cached blocks, filled by mapping, plain reads,
 * thread-service jobs or overlapped reads. Each test writes a file of known bytes, chooses a read
 * method, opens the storage, and compares status, count, position and data with the expected
 * bytes. Several tests look inside at the current, prefetched and kept blocks, because correct
 * bytes alone would not show that read-ahead works. Jobs need a running thread service in the
 * global place before reading starts. Learned read patterns are shared by name across the process
 * and receive a storage's records when it closes.
 */
#include "RavY/RavYStorageFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZFileReadAnalizer.h"
#include "support/RavTestTempDir.h"

namespace {

using Block = RavZObjContainer<RavYStorageFileAsyncRead>;

// The same seed gives the same bytes on every run, and their irregular order makes a read from a
// wrong offset show up in the comparison.
std::vector<BYTE> Pattern(size_t n, uint32_t seed) {
  std::vector<BYTE> v(n);
  std::mt19937 rng(seed);
  for (BYTE& b : v) b = static_cast<BYTE>(rng());
  return v;
}

// The count includes ".", ".." and the descriptor of the listing itself. These are the same in
// each call, so only the difference between two counts has a meaning; -1 means that the folder
// could not be opened.
int OpenDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

// The four ways a storage can read its blocks.
enum Config { kMapped, kPlain, kJob, kOverlapped };

const char* ConfigName(Config c) {
  static const char* const names[] = {"Mapped", "Plain", "Job", "Overlapped"};
  return names[c];
}

// The first flag selects mapping. The second is set for both asynchronous methods, and the third
// then tells jobs from overlapped reads. The tests call this before Open.
void Configure(RavYStorageFile& s, Config c) {
  switch (c) {
    case kMapped:
      s.SetReadMethods(true, false, false);
      break;
    case kPlain:
      s.SetReadMethods(false, false, false);
      break;
    case kJob:
      s.SetReadMethods(false, true, true);
      break;
    case kOverlapped:
      s.SetReadMethods(false, true, false);
      break;
  }
}

// A temporary folder and, for the job configuration, a running thread
// service in the process-wide place.
class StorageFileTest : public RavTestTempDirFixture {
 protected:
  void StartService(int32_t workers) {
    auto* service = new RavYThreadService();
    // The container takes the service before Start, so TearDown still stops it when starting
    // fails.
    m_service.SetObject(service);
    ASSERT_EQ(service->Start(workers), 0);
    RavZThreadServiceGlobal() = m_service;
  }
  void TearDown() override {
    if (m_service) {
      // The workers are stopped while both references are still in place; the global one is then
      // cleared so that the next test does not find a stopped service.
      m_service->Stop();
      RavZThreadServiceGlobal().SetObject(nullptr);
      m_service.SetObject(nullptr);
    }
  }
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    return m_tempDir.writeFile(name, bytes.data(), bytes.size());
  }

  RavZObjContainer<RavZThreadService> m_service;
};

TEST_F(StorageFileTest, SeekReadAtTheEndAndClosedState) {
  const std::vector<BYTE> bytes = Pattern(100, 1);
  const std::string path = Write("a.bin", bytes);
  RavYStorageFile s(path.c_str());
  EXPECT_EQ(s.Seek(0, RAVZ_SEEK_SET), RAVZ_STG_NOT_OPEN);
  EXPECT_EQ(s.GetPosition(), -1);
  EXPECT_EQ(s.GetSize(), -1);
  ASSERT_EQ(s.Open(1, false), 0);
  EXPECT_EQ(s.Open(1, false), -1);  // already open
  EXPECT_EQ(s.GetStorageType(), RAVZ_STG_KIND_WIN32);
  EXPECT_EQ(s.GetSize(), 100);

  EXPECT_EQ(s.Seek(-10, RAVZ_SEEK_END), 0);
  EXPECT_EQ(s.GetPosition(), 90);
  // The same code answers a closed storage and a target outside a read-only file. From 90, a step
  // of -91 would land at -1. A refused seek leaves the position alone.
  EXPECT_EQ(s.Seek(1, RAVZ_SEEK_END), RAVZ_STG_NOT_OPEN);  // past the end of a read-only file
  EXPECT_EQ(s.Seek(-91, RAVZ_SEEK_CUR), RAVZ_STG_NOT_OPEN);
  EXPECT_EQ(s.GetPosition(), 90);
  EXPECT_EQ(s.Seek(INT32_MAX, RAVZ_SEEK_CUR), RAVZ_STG_NOT_OPEN);  // no wrap in 32 bits

  ASSERT_EQ(s.Seek(80, RAVZ_SEEK_SET), 0);
  BYTE buf[64] = {};
  LONG n = 50;
  // From 80 only 20 of the 50 bytes exist. The call delivers them, writes 20 back into n and
  // reports the end; a read that starts at the end reports a short read with n at 0.
  EXPECT_EQ(s.Read(buf, n), RAVZ_STG_END_OF_DATA);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 80, 20));
  EXPECT_EQ(s.GetPosition(), 100);
  n = 10;
  EXPECT_EQ(s.Read(buf, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
  n = -5;
  EXPECT_EQ(s.Read(buf, n), RAVZ_STG_FAIL);
  EXPECT_EQ(n, 0);
  // A count whose end passes 2^31 is cut to the file, not wrapped.
  ASSERT_EQ(s.Seek(95, RAVZ_SEEK_SET), 0);
  // 95 + INT32_MAX does not fit in 32 bits. Cutting the count to the 5 bytes left also keeps the
  // read within the 64-byte buffer.
  n = INT32_MAX;
  EXPECT_EQ(s.Read(buf, n), RAVZ_STG_END_OF_DATA);
  EXPECT_EQ(n, 5);

  LONG lowRead = 0, highRead = 0, lowBlock = 0, highBlock = 0;
  // The range spans all reads since the open: the lowest byte was 80 and the highest 99.
  s.GetReadRange(&lowRead, &highRead, &lowBlock, &highBlock);
  EXPECT_EQ(lowRead, 80);
  EXPECT_EQ(highRead, 99);
  EXPECT_EQ(lowBlock, 80);  // the range asked for, before the view's alignment
  EXPECT_EQ(highBlock, 99);

  n = 1;
  EXPECT_EQ(s.Write(buf, n), RAVZ_STG_SHORT_WRITE);  // read-only
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.SetSize(10), RAVZ_STG_SIZE_NOT_SET);
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(s.Close(), -1);
  // The mode number outlasts the close, so HasMode is what tells whether the file is open.
  EXPECT_EQ(s.GetMode(), 1);  // kept after close
  EXPECT_FALSE(s.HasMode());
  ASSERT_EQ(s.Seek(0, RAVZ_SEEK_SET), RAVZ_STG_NOT_OPEN);
  n = 10;
  EXPECT_EQ(s.Read(buf, n), RAVZ_STG_SHORT_READ);
  EXPECT_EQ(n, 0);
}

TEST_F(StorageFileTest, FileSideOperations) {
  const std::string path = Write("f.bin", Pattern(100, 2));
  RavYStorageFile s(path.c_str());
  // The same object is used through its file base class, which has its own seek origins and
  // reports the position through Tell.
  RavZFile4html& file = s;
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.Reopen(1), 0);  // the file side opens an existing file
  EXPECT_TRUE(file.HasMode());
  EXPECT_EQ(file.Seek(-10, RAVZ_FILE_END), 0);
  LONG pos = 0;
  EXPECT_EQ(file.Tell(&pos), 0);
  EXPECT_EQ(pos, 90);
  EXPECT_EQ(file.Seek(-20, RAVZ_FILE_CURRENT), 0);
  EXPECT_EQ(file.Tell(&pos), 0);
  EXPECT_EQ(pos, 70);
  EXPECT_EQ(file.Seek(0, static_cast<RavZFileOrigin>(7)), -1);
  EXPECT_EQ(file.Remove(), -1);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Tell(&pos), -1);
  RavZString name;
  EXPECT_STREQ(static_cast<const char*>(file.GetPathName(&name)), path.c_str());

  RavYStorageFile missing(tempFile("none.bin").c_str());
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.Open(1, false), -1);
}

TEST_F(StorageFileTest, CreationModes) {
  const std::string existing = Write("e.bin", Pattern(50, 3));
  const std::string fresh = tempFile("n.bin");
  struct Case {
    const std::string* path;
    int32_t mode;
    bool createNew;
    int16_t status;
    LONG size;  // after a successful open
  };
  // The order of the rows matters: fresh must stay absent until the row that creates it, and
  // existing must keep its 50 bytes until the last row empties it.
  const Case cases[] = {
      {&fresh, 3, false, -1, 0},     // truncating needs the file
      {&existing, 3, true, -1, 0},   // creating needs its absence
      {&fresh, 2, false, -1, 0},     // opening needs the file
      {&existing, 2, true, -1, 0},   //
      {&existing, 2, false, 0, 50},  // plain read/write keeps the bytes
      {&existing, 4, false, -1, 0},  // no such mode
      {&fresh, 2, true, 0, 0},       // created
      {&existing, 3, false, 0, 0},   // emptied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << *c.path << " mode " << c.mode << " new " << c.createNew);
    RavYStorageFile s(c.path->c_str());
    EXPECT_EQ(s.Open(c.mode, c.createNew), c.status);
    if (c.status == 0) {
      EXPECT_EQ(s.GetSize(), c.size);
      EXPECT_EQ(s.Close(), 0);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  RavYStorageFile folder(tempPath().c_str());
  EXPECT_EQ(folder.Open(1, false), -1);
}

TEST_F(StorageFileTest, FilesOf2GiBAreRefusedWithoutLeavingADescriptor) {
  struct Case {
    off_t length;
    int16_t status;
  };
  // 2147483647 is the largest size a signed 32-bit value can hold, so one byte more has to be
  // refused.
  const Case cases[] = {{off_t{2147483648LL}, -1}, {off_t{2147483647LL}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string path = tempFile("sparse.bin");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.length), 0);
    ::close(fd);
    for (int32_t mode : {1, 2}) {
      const int descriptors = OpenDescriptors();
      const int32_t files = RavZOpenFileCount().GetValue();
      RavYStorageFile s(path.c_str());
      EXPECT_EQ(s.Open(mode, false), c.status);
      if (c.status == 0) {
        EXPECT_EQ(s.GetSize(), INT32_MAX);
        EXPECT_EQ(s.Close(), 0);
      }
      // The counts are compared while s still exists, so its destructor cannot hide a descriptor
      // kept after a refused open.
      EXPECT_EQ(OpenDescriptors(), descriptors);
      EXPECT_EQ(RavZOpenFileCount().GetValue(), files);
    }
  }
}

TEST_F(StorageFileTest, MappedBlocksStartOnTheGranularity) {
  const std::vector<BYTE> bytes = Pattern(200000, 4);
  const std::string path = Write("m.bin", bytes);
  RavYStorageFile s(path.c_str());
  ASSERT_EQ(s.Open(1, false), 0);
  ASSERT_TRUE(s.IsMapped());
  Block block;
  // The length comes before the offset in this call. A mapped view must start on a multiple of
  // 65536, so the request at 70000 begins 4464 bytes early and the block grows to 5464, still
  // ending at 71000. The position moves to the end of the request, not of the alignment.
  ASSERT_EQ(s.StartAsyncRead(block, 1000, 70000, false), 0);
  EXPECT_EQ(block->GetKind(), RavYStorageFileAsyncRead::kMapped);
  EXPECT_EQ(block->GetOffset(), 65536);
  EXPECT_EQ(block->GetLength(), 1000 + 4464);
  EXPECT_EQ(s.GetPosition(), 71000);
  LONG available = 0;
  // 5000 bytes are asked for, but the block ends 1000 bytes after 70000. The caller must use
  // available and not the count it passed.
  const BYTE* p = block->GetData(70000, 5000, &available, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(available, 1000);
  EXPECT_EQ(0, std::memcmp(p, bytes.data() + 70000, 1000));
  EXPECT_EQ(block->GetData(71000, 1, &available, nullptr), nullptr);  // just past its end
  EXPECT_EQ(available, 0);
  // Out-of-file ranges make no block.
  EXPECT_EQ(s.StartAsyncRead(block, 1, 200000, false), -1);
  EXPECT_EQ(s.StartAsyncRead(block, 0, 0, false), -1);

  // A read through the defaults reaches 1 MiB past the request, cut at the
  // end of the file, and prefetches nothing.
  ASSERT_EQ(s.Seek(70000, RAVZ_SEEK_SET), 0);
  BYTE buf[10];
  LONG n = 10;
  ASSERT_EQ(s.Read(buf, n), 0);
  Block current = s.GetBlock(RavYStorageFile::kCurrent);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->GetOffset(), 65536);
  // 70000 plus 1 MiB lies far beyond the file, so the block stops at 200000.
  EXPECT_EQ(current->GetEnd(), 200000);
  EXPECT_FALSE(s.GetBlock(RavYStorageFile::kPrefetch));

  // Trimming against that block: covered ranges vanish, a block inside a
  // range leaves the range whole, one at an edge shortens it.
  struct Trim {
    LONG start, length, trimmedStart, trimmedLength;
  };
  // The current block covers 65536 up to 200000. 70000 to 71000 lies inside it, so nothing is
  // left. 0 to 100000 loses its covered tail and ends at 65536; 150000 to 250000 loses its covered
  // head and starts at 200000. Cutting the middle out of 0 to 300000 would need two ranges, so
  // that one stays whole.
  const Trim trims[] = {
      {70000, 1000, 0, 0}, {0, 300000, 0, 300000}, {0, 100000, 0, 65536}, {150000, 100000, 200000, 50000}};
  for (const Trim& t : trims) {
    LONG start = t.start, length = t.length;
    s.TrimToUncovered(start, length);
    EXPECT_EQ(start, t.trimmedStart) << t.start;
    EXPECT_EQ(length, t.trimmedLength) << t.start;
  }
}

// Front-to-back reading of 1,000,000 bytes in 4,096-byte steps with
// asynchronous reads: a first block of the request plus the read-ahead, a
// prefetch after it, every later read served by the current or prefetched
// block, and the head block kept.
class FrontToBack : public StorageFileTest, public testing::WithParamInterface<Config> {};

TEST_P(FrontToBack, ReadsAheadAndKeepsTheHead) {
  if (GetParam() == kJob) StartService(2);
  const std::vector<BYTE> bytes = Pattern(1000000, 5);
  const std::string path = Write("seq.bin", bytes);
  RavYStorageFile s(path.c_str());
  Configure(s, GetParam());
  ASSERT_EQ(s.Open(1, false), 0);
  std::vector<BYTE> buf(4096);
  LONG n = 4096;
  ASSERT_EQ(s.Read(buf.data(), n), 0);
  Block current = s.GetBlock(RavYStorageFile::kCurrent);
  Block prefetch = s.GetBlock(RavYStorageFile::kPrefetch);
  ASSERT_TRUE(current);
  ASSERT_TRUE(prefetch);
  EXPECT_EQ(current->GetOffset(), 0);
  // The first block holds the 4096 bytes asked for plus 131072 of read-ahead, and the prefetch
  // begins exactly where it ends.
  EXPECT_EQ(current->GetLength(), 135168);
  EXPECT_EQ(prefetch->GetOffset(), 135168);
  EXPECT_EQ(prefetch->GetLength(), 131072);
  // The test lets go of both blocks, so that its own references do not keep them alive while the
  // storage replaces them.
  current = Block();
  prefetch = Block();

  int changes = 0;
  LONG lastCurrent = 0;
  for (LONG pos = 4096; pos < 1000000; pos += 4096) {
    n = 4096;
    const int16_t st = s.Read(buf.data(), n);
    // 244 full steps cover 999424 bytes, so the last read gets 576 and reports the end of the
    // data.
    const LONG expected = std::min<LONG>(4096, 1000000 - pos);
    ASSERT_EQ(n, expected) << pos;
    ASSERT_EQ(st, expected == 4096 ? 0 : RAVZ_STG_END_OF_DATA);
    ASSERT_EQ(0, std::memcmp(buf.data(), bytes.data() + pos, static_cast<size_t>(n))) << pos;
    current = s.GetBlock(RavYStorageFile::kCurrent);
    if (current->GetOffset() != lastCurrent) {
      ++changes;
      // Each new current block is the one prefetched after the last.
      EXPECT_EQ(current->GetOffset(), 135168 + (changes - 1) * 131072);
      lastCurrent = current->GetOffset();
      if (changes >= 2) {
        Block kept = s.GetBlock(RavYStorageFile::kKept);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->GetOffset(), 0);
      }
    }
  }
  // Blocks begin at 135168 and then every 131072 bytes. The seventh starts at 921600 and the next
  // would start at 1052672, past the end of the file, so the current block changes seven times.
  EXPECT_EQ(changes, 7);
  // -2 is no possible result, so both values must have been written. The null arguments show that
  // unwanted outputs may be left out.
  LONG lowBlock = -2, highBlock = -2;
  s.GetReadRange(nullptr, nullptr, &lowBlock, &highBlock);
  EXPECT_EQ(lowBlock, 0);
  EXPECT_EQ(highBlock, 999999);
}

INSTANTIATE_TEST_SUITE_P(Async, FrontToBack, testing::Values(kJob, kOverlapped),
                         [](const testing::TestParamInfo<Config>& info) { return ConfigName(info.param); });

TEST_F(StorageFileTest, UnusedPrefetchesSwitchPrefetchingOffForGood) {
  const std::vector<BYTE> bytes = Pattern(4000000, 6);
  const std::string path = Write("jump.bin", bytes);
  RavYStorageFile s(path.c_str());
  Configure(s, kOverlapped);
  ASSERT_EQ(s.Open(1, false), 0);
  BYTE buf[16];
  LONG prefetchSize = 0;
  // Reads far apart never use what was prefetched; the fourth counted use
  // without a hit stops prefetching at the following read.
  for (int i = 0; i < 6; ++i) {
    // A 16-byte read with its read-ahead ends 131088 bytes on, and its prefetch 131072 bytes
    // later. Both stop short of the next position, 400000 bytes away, so each prefetch goes
    // unused.
    ASSERT_EQ(s.Seek(i * 400000, RAVZ_SEEK_SET), 0);
    LONG n = 16;
    ASSERT_EQ(s.Read(buf, n), 0);
    ASSERT_EQ(0, std::memcmp(buf, bytes.data() + i * 400000, 16));
    s.GetReadBlockSizes(nullptr, nullptr, &prefetchSize);
    EXPECT_EQ(prefetchSize, i < 5 ? 131072 : 0) << i;
  }
  ASSERT_EQ(s.Close(), 0);
  ASSERT_EQ(s.Open(1, false), 0);
  s.GetReadBlockSizes(nullptr, nullptr, &prefetchSize);
  EXPECT_EQ(prefetchSize, 131072);  // the defaults come back with the open...
  LONG n = 16;
  ASSERT_EQ(s.Read(buf, n), 0);
  s.GetReadBlockSizes(nullptr, nullptr, &prefetchSize);
  // The tally of unused prefetches survives closing and opening again, unlike the block sizes.
  EXPECT_EQ(prefetchSize, 0);  // ...but the first read stops prefetching again
  EXPECT_FALSE(s.GetBlock(RavYStorageFile::kPrefetch));
}

// Occupies a worker on demand: it sets the gate to 1 once it is running and returns only after the
// test sets it to 2.
int16_t HoldWorker(void* user, int32_t) {
  auto* gate = static_cast<std::atomic<int>*>(user);
  gate->store(1);
  while (gate->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

TEST_F(StorageFileTest, AJobStillQueuedAtCloseNeverReads) {
  StartService(1);
  std::atomic<int> gate{0};
  RavZThreadServiceJobContainer holder;
  // The single worker must be inside HoldWorker before the storage queues its prefetch. Without
  // the wait for 1, it might pick up that job first and the test would no longer find it queued.
  ASSERT_EQ(RavYThreadServiceAddCall(&holder, &HoldWorker, &gate, 0, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1), 0);
  while (gate.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const std::string path = Write("q.bin", Pattern(400000, 7));
  RavYStorageFile s(path.c_str());
  Configure(s, kJob);
  ASSERT_EQ(s.Open(1, false), 0);
  BYTE buf[10];
  LONG n = 10;
  ASSERT_EQ(s.Read(buf, n), 0);  // the main thread reads its own block at once
  EXPECT_EQ(s.GetBlock(RavYStorageFile::kCurrent)->GetKind(), RavYStorageFileAsyncRead::kPlain);
  Block prefetch = s.GetBlock(RavYStorageFile::kPrefetch);
  ASSERT_TRUE(prefetch);
  EXPECT_EQ(prefetch->GetKind(), RavYStorageFileAsyncRead::kJob);
  ASSERT_EQ(s.Close(), 0);  // the only worker is busy: the job is still queued
  // Close settles the waiting job as failed. Anyone still holding the block gets no data from it,
  // instead of waiting for a read that will not happen.
  EXPECT_TRUE(prefetch->IsSettled());
  EXPECT_TRUE(prefetch->HasFailed());
  EXPECT_EQ(prefetch->GetData(-1, 1, nullptr, nullptr), nullptr);

  // Once released, the worker can get to the abandoned job. It must drop it without reading,
  // because the storage has already closed its file.
  gate.store(2);
  int16_t result = -1;
  EXPECT_EQ(holder->GetResult(&result), 0);
  EXPECT_EQ(m_service->GetQueuedCount(), 0);
  EXPECT_FALSE(prefetch->ReadStarted());
}

// A block read that comes up short (here the file shrank after the open)
// fails and serves nothing, at its first lookup and every later one, rather
// than hand out bytes never read.
TEST_F(StorageFileTest, AShortBlockReadServesNoBytes) {
  StartService(1);
  for (Config config : {kJob, kOverlapped}) {
    SCOPED_TRACE(ConfigName(config));
    const std::string path = Write("shrink.bin", Pattern(400000, 11));
    RavYStorageFile s(path.c_str());
    Configure(s, config);
    ASSERT_EQ(s.Open(1, false), 0);
    // The file shrinks after Open, so the storage goes on using 400000 as its size. It accepts a
    // block from 100000 to 300000, of which only the first 150000 bytes can still be read.
    ASSERT_EQ(::truncate(path.c_str(), 250000), 0);
    Block block;
    ASSERT_EQ(s.StartAsyncRead(block, 100000, 200000, true), 0);
    EXPECT_EQ(block->GetKind(), config == kJob ? RavYStorageFileAsyncRead::kJob : RavYStorageFileAsyncRead::kOverlapped);
    LONG available = -1;
    // Offset 200000 lies before the new end at 250000, yet nothing is served: a short read fails
    // the whole block, not just its missing tail.
    EXPECT_EQ(block->GetData(200000, 10, &available, nullptr), nullptr);
    EXPECT_EQ(available, 0);
    EXPECT_TRUE(block->HasFailed());
    EXPECT_EQ(block->GetData(-1, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(s.Close(), 0);
  }
}

TEST_F(StorageFileTest, AnalysisMergesThisFilesReadsIntoTheLearnedPattern) {
  const std::string path = Write("p.bin", Pattern(300000, 8));
  RavYStorageFile s(path.c_str());
  // Patterns live as long as the process: a fresh name for every run.
  static int runs = 0;
  const std::string name = "storage-merge-" + std::to_string(++runs);
  ASSERT_EQ(RavZAttachReadPattern(&s, name.c_str(), 65536), 0);
  RavZObjContainer<RavZFileReadAnalizer> pattern;
  // Fetching the pattern by the same name yields the object that the storage merges into, so the
  // test can watch it before and after the close.
  ASSERT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer(name.c_str(), &pattern, 65536), 0);
  ASSERT_EQ(s.Open(1, false), 0);
  BYTE buf[100];
  for (LONG pos : {0, 70000, 200}) {
    ASSERT_EQ(s.Seek(pos, RAVZ_SEEK_SET), 0);
    LONG n = 100;
    ASSERT_EQ(s.Read(buf, n), 0);
  }
  EXPECT_EQ(pattern->GetTableLength(), 0);  // nothing merged while open
  ASSERT_EQ(s.Close(), 0);
  const RavZFileReadAnalizer::_BLOCK* b0 = pattern->GetBlock(0);
  const RavZFileReadAnalizer::_BLOCK* b1 = pattern->GetBlock(1);
  ASSERT_NE(b0, nullptr);
  ASSERT_NE(b1, nullptr);
  // Block 0 saw 0 to 99 and 200 to 299, which are kept as one span from 0 to 299 with the gap
  // included. Block 1 starts at 65536, so bytes 70000 to 70099 become 4464 to 4563 within it.
  EXPECT_EQ(b0->lowest, 0);
  EXPECT_EQ(b0->highest, 299);
  EXPECT_EQ(b1->lowest, 4464);
  EXPECT_EQ(b1->highest, 4563);
  // The storage's own records start afresh for the next file.
  EXPECT_EQ(s.GetAnalizer().GetBlock(0)->lowest, 65536);
}

// Random seeks and reads compared with pread, in each configuration, with
// and without a learned pattern choosing the blocks.
struct RandomCase {
  Config config;
  bool learned;
};

class RandomReads : public StorageFileTest, public testing::WithParamInterface<RandomCase> {};

TEST_P(RandomReads, ReturnPreadsBytes) {
  const RandomCase rc = GetParam();
  if (rc.config == kJob) StartService(2);
  constexpr LONG kSize = 600000;
  const std::vector<BYTE> bytes = Pattern(kSize, 9);
  const std::string path = Write("r.bin", bytes);
  // pread on a separate descriptor is the reference, and the storage's caching and position have
  // no influence on it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  RavYStorageFile s(path.c_str());
  Configure(s, rc.config);
  // Each configuration gets its own pattern name, since patterns are shared across the process and
  // would otherwise carry what one configuration learned into another.
  const std::string name = std::string("random-") + ConfigName(rc.config);
  if (rc.learned) {
    ASSERT_EQ(RavZAttachReadPattern(&s, name.c_str(), 65536), 0);
    s.SetReadBlockSizes(0, 262144, 131072);
  }
  std::mt19937 rng(20261217);
  std::vector<BYTE> got(kSize + 10);
  std::vector<BYTE> want(kSize + 10);
  // Passes: each opens the file again, so with a pattern the later passes
  // read through what the earlier ones taught it.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(s.Open(1, false), 0);
    // A failed ASSERT inside the lambda leaves only the lambda, so the pass still goes on to its
    // later steps and to Close.
    auto run = [&](int steps) {
      for (int i = 0; i < steps; ++i) {
        // The modulus is kSize + 1, so a position exactly at the end of the file can come up,
        // where nothing is left to read.
        LONG pos = static_cast<LONG>(rng() % (kSize + 1));
        if (rng() % 4 == 0) pos = static_cast<LONG>(s.GetPosition());  // carry on from here
        // About a third of the reads run up to 300000 bytes and so cross several blocks; the rest
        // stay within 5000. Adding 1 rules out a count of zero.
        const LONG count = static_cast<LONG>(rng() % 3 == 0 ? rng() % 300000 : rng() % 5000) + 1;
        ASSERT_EQ(s.Seek(pos, RAVZ_SEEK_SET), 0);
        LONG n = count;
        const int16_t st = s.Read(got.data(), n);
        const ssize_t expected = ::pread(fd, want.data(), static_cast<size_t>(count), pos);
        ASSERT_EQ(n, expected) << "pos " << pos << " count " << count;
        // No bytes at all is a short read, fewer than asked for is the end of the data, and a full
        // count gives 0 even when it stops exactly at the end of the file.
        ASSERT_EQ(st, expected == 0 ? RAVZ_STG_SHORT_READ : expected < count ? RAVZ_STG_END_OF_DATA : 0);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), static_cast<size_t>(n))) << "pos " << pos;
        ASSERT_EQ(s.GetPosition(), pos + n);
      }
    };
    run(60);
    // Reads from another thread make job blocks wait for their workers.
    std::thread other([&] { run(40); });
    // The two runs never overlap: the storage, the generator and both buffers are shared without a
    // lock, so the thread has to finish before the storage is closed or the next pass starts.
    other.join();
    ASSERT_EQ(s.Close(), 0);
  }
  ::close(fd);
  if (rc.learned) {
    RavZObjContainer<RavZFileReadAnalizer> pattern;
    ASSERT_EQ(RavZFileReadAnalizerDataBase::GetAnalizer(name.c_str(), &pattern, 65536), 0);
    // A non-empty table shows that the later passes had learned ranges to work from, so the
    // learned cases did not just repeat the unlearned ones.
    EXPECT_GT(pattern->GetTableLength(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, RandomReads,
                         testing::Values(RandomCase{kMapped, false}, RandomCase{kPlain, false},
                                         RandomCase{kJob, false}, RandomCase{kOverlapped, false},
                                         RandomCase{kMapped, true}, RandomCase{kPlain, true},
                                         RandomCase{kJob, true}, RandomCase{kOverlapped, true}),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                           // gtest takes letters, digits and underscores in these names and needs
                           // each to be unique, so method and learning are simply joined.
                           return std::string(ConfigName(info.param.config)) +
                                  (info.param.learned ? "Learned" : "Unlearned");
                         });

// Writes in read/write mode reach the file and the next read.
class ReadWrite : public StorageFileTest, public testing::WithParamInterface<Config> {};

TEST_P(ReadWrite, AReadAfterAWriteSeesTheNewBytes) {
  if (GetParam() == kJob) StartService(2);
  std::vector<BYTE> bytes = Pattern(300000, 10);
  const std::string path = Write("rw.bin", bytes);
  RavYStorageFile s(path.c_str());
  Configure(s, GetParam());
  s.SetReadBlockSizes(0, 65536, 65536);
  ASSERT_EQ(s.Open(2, false), 0);
  std::vector<BYTE> buf(200000);
  LONG n = 100000;
  ASSERT_EQ(s.Read(buf.data(), n), 0);  // fills the cache with the old bytes

  const BYTE patch[] = {'N', 'E', 'W', '!'};
  struct Step {
    LONG at;
    LONG size;  // of the file afterwards
  };
  // The writes cover four places: inside the bytes already read, across the end of that read at
  // 100000, across the end of the file, which grows by 2, and beyond the end, which leaves a gap
  // from 300002 to 310000.
  const Step steps[] = {{10, 300000}, {99998, 300000}, {299998, 300002}, {310000, 310004}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    ASSERT_EQ(s.Seek(step.at, RAVZ_SEEK_SET), 0);
    n = 4;
    ASSERT_EQ(s.Write(patch, n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s.GetPosition(), step.at + 4);
    EXPECT_EQ(s.GetSize(), step.size);
    // bytes mirrors what the file should hold. Filling with zeros matches the gap that a write
    // beyond the end leaves behind.
    if (static_cast<size_t>(step.at) + 4 > bytes.size()) bytes.resize(static_cast<size_t>(step.at) + 4, 0);
    std::memcpy(bytes.data() + step.at, patch, 4);
    // Starting 5 bytes before the patch makes the read cover old and new bytes together, so a
    // stale cached block or a patch put in the wrong place would both show. In the last two steps
    // the 9 bytes end exactly at the end of the file and still give status 0.
    ASSERT_EQ(s.Seek(step.at - 5, RAVZ_SEEK_SET), 0);
    n = 9;
    ASSERT_EQ(s.Read(buf.data(), n), 0);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data() + step.at - 5, 9));
  }
  ASSERT_EQ(s.Seek(0, RAVZ_SEEK_SET), 0);
  n = 200000;
  ASSERT_EQ(s.Read(buf.data(), n), 0);
  EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data(), 200000));
  ASSERT_EQ(s.Close(), 0);
  std::vector<BYTE> file(bytes.size());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Reading through a fresh descriptor after the close checks the file itself, as the storage
  // could have answered the earlier reads from its own blocks.
  EXPECT_EQ(::pread(fd, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
  ::close(fd);
  EXPECT_EQ(file, bytes);
}

INSTANTIATE_TEST_SUITE_P(Configs, ReadWrite, testing::Values(kMapped, kJob, kOverlapped),
                         [](const testing::TestParamInfo<Config>& info) { return ConfigName(info.param); });

}  // namespace

/*
 * Checks how numbered sections are claimed through lock files and how files left by dead holders
 * are removed. The tests work on real files in temporary folders, and one forks a child to hold a
 * lock from another process. Cleaning has to tell a stale number from one that is still held or
 * belongs to another user.
 */
#include "RavY/RavYSectionLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/RavTestTempDir.h"

namespace {

// lstat looks at the name itself, so a symbolic link counts as present whatever it points to.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

void Touch(const std::string& p) { std::ofstream(p) << "x"; }

}  // namespace

// Stale files are cleaned over the whole range the host claims numbers
// from, 0000 to 9998, and nothing beside it.
TEST(SectionLockTest, NamesAndStaleCleanup) {
  EXPECT_EQ(RavYSectionName(3), "DefaultTCCBSection0003");
  RavTestTempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string exts[] = {".lck", ".vm0", ".vm1", ".tcs"};
  for (int n : {0, 3, 98, 99, 5000, 9998, 9999}) {
    for (const std::string& ext : exts) Touch(folder + RavYSectionName(n) + ext);
  }
  // These near misses have a letter among the digits, three digits, and five digits. The last
  // begins with the valid number 0000, so a match that ignored the rest of the name would delete
  // it.
  for (const char* other : {"DefaultTCCBSection12a4", "DefaultTCCBSection123", "DefaultTCCBSection00001"}) {
    for (const std::string& ext : exts) Touch(folder + other + ext);
  }
  RavYCleanStaleSections(folder);
  for (const std::string& ext : exts) {
    for (int n : {0, 3, 98, 99, 5000, 9998}) EXPECT_FALSE(Exists(folder + RavYSectionName(n) + ext)) << n << ext;
    EXPECT_TRUE(Exists(folder + RavYSectionName(9999) + ext)) << ext;
    for (const char* other : {"DefaultTCCBSection12a4", "DefaultTCCBSection123", "DefaultTCCBSection00001"})
      EXPECT_TRUE(Exists(folder + other + ext)) << other << ext;
  }
}

TEST(SectionLockTest, LockFileIsNeverTruncatedNorFollowed) {
  RavTestTempDir dir;
  const std::string target = dir.path() + "/precious";
  std::ofstream(target) << "data";
  const std::string lck = dir.path() + "/x.lck";
  ASSERT_EQ(::symlink(target.c_str(), lck.c_str()), 0);
  // Opening through the link would reach the target, so the lock is refused and the target keeps
  // its 4 bytes.
  EXPECT_EQ(RavYTakeSectionLock(lck), -1);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  const std::string own = dir.path() + "/own.lck";
  std::ofstream(own) << "kept";
  // A leftover file can be taken as the lock, but its content must survive, hence the size of 4
  // afterwards.
  const int fd = RavYTakeSectionLock(own);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  RavYReleaseSectionLock(fd, own, true);
  EXPECT_FALSE(Exists(own));
}

// A lock file of another user's in a shared folder (made open to all, so
// that its number could be taken) is that user's number: it is not taken,
// and the files of its section are not cleaned.  Only root can make it.
TEST(SectionLockTest, AnotherUsersLockFileIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's file";
  RavTestTempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string base = folder + RavYSectionName(0);
  for (const char* ext : {".lck", ".vm0"}) {
    Touch(base + ext);
    ASSERT_EQ(::chown((base + ext).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((base + ext).c_str(), 0666), 0);
  }
  int error = -1;
  EXPECT_EQ(RavYTakeSectionLock(base + ".lck", &error), -1);
  // The refusal is reported with error 0, and since the variable starts at -1 the call must have
  // written it.
  EXPECT_EQ(error, 0);
  RavYCleanStaleSections(folder);
  EXPECT_TRUE(Exists(base + ".lck"));
  EXPECT_TRUE(Exists(base + ".vm0"));
}

TEST(SectionLockTest, ALiveHolderKeepsItsNumberAndFiles) {
  RavTestTempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string lck0 = folder + RavYSectionName(0) + ".lck";
  // The child reports through ready once it has tried the lock and made its file, then blocks on
  // release. The parent's checks therefore run while the child is alive.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = RavYTakeSectionLock(lck0);
    Touch(folder + RavYSectionName(0) + ".vm0");
    char c = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    // _exit skips destructors and exit handlers, so the child does not run the cleanup of dir or
    // of the test framework that it inherited from the parent.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  RavYCleanStaleSections(folder);
  EXPECT_TRUE(Exists(lck0));
  EXPECT_TRUE(Exists(folder + RavYSectionName(0) + ".vm0"));
  EXPECT_EQ(RavYTakeSectionLock(lck0), -1);
  const std::string lck1 = folder + RavYSectionName(1) + ".lck";
  const int fd = RavYTakeSectionLock(lck1);
  EXPECT_GE(fd, 0);
  (void)!::write(release[1], &c, 1);
  // Waiting for the child to end comes before the second cleaning, as its lock could otherwise
  // still be held.
  int status = 0;
  ::waitpid(child, &status, 0);
  RavYReleaseSectionLock(fd, lck1, true);
  // With the holder gone its number is stale.
  RavYCleanStaleSections(folder);
  EXPECT_FALSE(Exists(lck0));
  EXPECT_FALSE(Exists(folder + RavYSectionName(0) + ".vm0"));
  for (int* p : {ready, release}) {
    ::close(p[0]);
    ::close(p[1]);
  }
}

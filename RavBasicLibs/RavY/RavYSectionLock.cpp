#include "RavY/RavYSectionLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {
constexpr char kSectionPrefix[] = "DefaultTCCBSection";
}  // namespace

std::string RavYSectionName(int n) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%s%04d", kSectionPrefix, n);
  return buf;
}

int RavYTakeSectionLock(const std::string& path, int* error) {
  if (error) *error = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  int r = 0;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  struct stat held;
  struct stat named;
  // The path must still name the locked file: a holder may have deleted it
  // between our open and our lock.  A lock file of another user's (one
  // planted in a shared folder, open to all) is that user's number.
  if (r != 0 || ::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void RavYReleaseSectionLock(int fd, const std::string& path, bool remove) {
  if (fd < 0) return;
  if (remove) ::unlink(path.c_str());
  ::close(fd);
}

void RavYCleanStaleSections(const std::string& folder) {
  // The numbers whose lock files the folder holds, gathered first: files
  // are deleted only after the walk.
  std::vector<int> numbers;
  if (DIR* dir = ::opendir(folder.c_str())) {
    const std::string prefix = kSectionPrefix;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // prefix, four digits, ".lck"
      if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(prefix.size() + 4, 4, ".lck") != 0)
        continue;
      int n = 0;
      bool digits = true;
      for (size_t i = prefix.size(); i < prefix.size() + 4; ++i) {
        digits = digits && name[i] >= '0' && name[i] <= '9';
        n = n * 10 + (name[i] - '0');
      }
      if (digits && n <= kRavYLastSectionNumber) numbers.push_back(n);
    }
    ::closedir(dir);
  }
  for (int n : numbers) {
    const std::string base = folder + RavYSectionName(n);
    const std::string lck = base + ".lck";
    const int fd = RavYTakeSectionLock(lck);
    if (fd < 0) continue;
    for (const char* ext : {".vm0", ".vm1", ".tcs"}) ::unlink((base + ext).c_str());
    RavYReleaseSectionLock(fd, lck, true);
  }
}

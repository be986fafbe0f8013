/*
 * Lists the files of a folder tree and offers small operations on single files, all by translating
 * engine paths to POSIX paths first. The walk calls itself for subfolders, passing the same list
 * along with a smaller depth. Most single-file queries go through StatPath, which follows symbolic
 * links, whereas DeleteFile looks at the link itself.
 */
#include "RavY/RavYPathSpecUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RavY/RavYDateTime.h"
#include "platform/rav_file.h"
#include "platform/rav_path.h"

namespace {

// Fails for a path that has no POSIX form as well as for a missing file. A symbolic link is
// reported as its target.
bool StatPath(const RavYPathSpecA& path, struct stat* st) {
  std::string posix;
  return RavPlatformToPosixPath(path.GetPathA(), &posix) && !posix.empty() && ::stat(posix.c_str(), st) == 0;
}

RavYDateTime FromTimestamp(const struct statx_timestamp& t) {
  RavYDateTime result;
  result.FromFileTime(RavPlatformFileTimeFromUnix(t.tv_sec, t.tv_nsec));
  return result;
}

// The names of a folder but "." and "..", sorted; false when it cannot be
// read.
bool ReadNames(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting makes the listing repeatable. The order is by bytes,
  // with "B" before "a".
  std::sort(names->begin(), names->end());
  return true;
}

}  // namespace

int16_t RavYPathSpecUtil::SearchFilesFast(RavZListTemplate<RavYPathSpecA>& list, const RavYPathSpecDirA& dir,
                                          const RavYPathSpecFileKind* kinds, int32_t count, int32_t depth) {
  std::string folder;
  if (!RavPlatformToPosixPath(dir.GetPath(), &folder) || folder.empty()) return -1;
  std::vector<std::string> names;
  if (!ReadNames(folder, &names)) return -1;
  if (folder.back() != '/') folder += '/';
  // Stays -1 until a file is appended here or in a subfolder, so a folder without matches reports
  // -1.
  int16_t status = -1;
  for (const std::string& name : names) {
    // A backslash would read as a separator and could lead the path out of
    // the folder ("..\\x"): such names cannot be reached and are skipped.
    if (name.find('\\') != std::string::npos) continue;
    const std::string full = folder + name;
    struct statx sx {};
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // The first call does not follow links, to learn whether the entry is one. The second replaces
    // the data with the target's, so a linked file is listed with its target's size and times, and
    // a dangling link is skipped.
    if (::statx(AT_FDCWD, full.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) continue;
    const bool link = S_ISLNK(sx.stx_mode);
    if (link && ::statx(AT_FDCWD, full.c_str(), 0, mask, &sx) != 0) continue;
    // Depth 0 lists only this folder's files; depth 1 adds those of its direct subfolders.
    if (S_ISDIR(sx.stx_mode)) {
      // Linked folders are not entered, so a link loop cannot recur.
      if (depth <= 0 || link) continue;
      RavYPathSpecString sub;
      if (sub.SetDirText(name.c_str()) != 0) return -1;
      if (SearchFilesFast(list, dir.Combine(sub), kinds, count, depth - 1) == 0) status = 0;
      continue;
    }
    RavYPathSpecR relative;
    if (relative.SetPath(name.c_str()) != 0) return -1;
    if (!relative.GetFile().IsValid() && relative.GetFile().GetFileKind().GetName().IsEmpty())
      continue;  // a name the code pages cannot carry
    RavYPathSpecA a = dir.MakeA(relative);
    if (kinds != nullptr && count > 0) {
      const RavYPathSpecFileKind kind = a.GetFileKind();
      bool keep = false;
      // Stops at the first match. The kind ".tif" keeps "A.TIF" but not "a.tiff".
      for (int32_t i = 0; i < count && !keep; ++i) keep = kind.IsEqual(kinds[i]);
      if (!keep) continue;
    }
    // Not every file system records a creation time; the returned mask tells whether it was filled
    // in, and the last-write time stands in if not.
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    a.m_createdTime = FromTimestamp(hasBirth ? sx.stx_btime : sx.stx_mtime);
    a.m_modifiedTime = FromTimestamp(sx.stx_mtime);
    a.m_accessedTime = FromTimestamp(sx.stx_atime);
    a.m_size = sx.stx_size;
    if (list.AddTail(a) == nullptr) return status;
    status = 0;
  }
  return status;
}

int16_t RavYPathSpecUtil::DeleteFile(const RavYPathSpecA& path) {
  std::string posix;
  if (!RavPlatformToPosixPath(path.GetPathA(), &posix) || posix.empty()) return -1;
  struct stat st {};
  // Using lstat means a symbolic link is removed itself and its target stays. Folders are refused
  // here because std::remove would delete an empty one.
  if (::lstat(posix.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  // Limited to regular files, as chmod on a link would change its target. The mask strips the file
  // type bits from the mode, and a failed chmod is left for the removal to decide.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) ::chmod(posix.c_str(), (st.st_mode | S_IWUSR) & 07777);
  return std::remove(posix.c_str()) == 0 ? 0 : -1;
}

bool RavYPathSpecUtil::FileExists(const RavYPathSpecA& path) {
  struct stat st {};
  return StatPath(path, &st);
}

int16_t RavYPathSpecUtil::TouchFile(const RavYPathSpecA& path) {
  return RavYDateTime::NowUtc().ApplyToFile(path, 2, false) ? 0 : -1;
}

int16_t RavYPathSpecUtil::GetModifiedTime(int32_t* out, const RavYPathSpecA& path) {
  // Set before the lookup, so a failure leaves -1 in the output.
  if (out) *out = -1;
  struct stat st {};
  if (!StatPath(path, &st)) return -1;
  // Wraps beyond 31 bits: 2147483648 seconds is stored as -2147483648. A stored -1 can thus be a
  // real time, and only the status tells failure apart.
  if (out) *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(st.st_mtime)));
  return 0;
}

int32_t RavYPathSpecUtil::GetFileSize(const RavYPathSpecA& path) {
  struct stat st {};
  // The largest size returned is 2147483647; one byte more gives -1, since it would turn negative
  // in the result type. An empty file gives 0.
  if (!StatPath(path, &st) || st.st_size < 0 || st.st_size >= 0x80000000LL) return -1;
  return static_cast<int32_t>(st.st_size);
}

RavYPathSpecA RavYPathSpecUtil::MakeThumbnailPath(const RavYPathSpecA& path) {
  RavYPathSpecA result(path);
  // The kind is built from text, so its stored code is -1, yet GetKind on ".THM" finds 102 because
  // the table search ignores case.
  result.SetFileKind(RavYPathSpecFileKind(".THM"));
  return result;
}

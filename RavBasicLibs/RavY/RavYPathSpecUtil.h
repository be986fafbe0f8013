// File operations on whole files named by absolute paths, and the walk that
// lists the files of a folder tree with their times and sizes.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYPathSpecFileKind.h"
#include "RavZ/foundation/RavZList.h"

class RavYPathSpecUtil {
 public:
  // Appends the files of the directory, and of its subfolders down to depth
  // levels, to the list (entries of each folder in name order, a
  // subfolder's files where its entry is met).  With kinds and count > 0
  // only files whose extension equals one of the first count kinds (without
  // regard to case) are kept.  0 when at least one file was appended, else
  // -1 (the list unchanged).
  static int16_t SearchFilesFast(RavZListTemplate<RavYPathSpecA>& list, const RavYPathSpecDirA& dir,
                                 const RavYPathSpecFileKind* kinds, int32_t count, int32_t depth);
  // Removes the file (read-only ones too); 0, or -1 when it could not be
  // removed.
  static int16_t DeleteFile(const RavYPathSpecA& path);
  // True when the path names an existing file or folder.
  static bool FileExists(const RavYPathSpecA& path);
  // Sets the last-write time to now; 0, or -1 (nothing created).
  static int16_t TouchFile(const RavYPathSpecA& path);
  // The low 32 bits of the last-write time in seconds since 1970 into out,
  // or -1; status 0 or -1.
  static int16_t GetModifiedTime(int32_t* out, const RavYPathSpecA& path);
  // The size when below 2^31 bytes, else -1 (also when missing).
  static int32_t GetFileSize(const RavYPathSpecA& path);
  // A copy whose extension is ".THM" (kind code -1).
  static RavYPathSpecA MakeThumbnailPath(const RavYPathSpecA& path);
};

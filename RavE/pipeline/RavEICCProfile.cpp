// The ICC profile file cache and the internal working profile.
#include "RavE/pipeline/RavEICCProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "RavY/RavYPathSpecUtil.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "host/RavXcmsProfile.h"
#include "platform/rav_file.h"
#include "platform/rav_path.h"

namespace {

constexpr const char* kRavEICCProfileLockLabel = ".\\RavEICCProfile";

// Everything the cache keeps: built on first use and never destroyed, so
// that the shut-down of a process still finds it.
struct ProfileCache {
  RavZSemaphoreXSpin lock;
  RavYPathSpecDirA folder;
  bool folderSet = false;
  // The private folder is used (made on first use), and the one the cache
  // made (POSIX form, empty while none).
  bool usePrivate = false;
  std::string privateFolder;
  std::vector<RavYPathSpecA> files;
  RavZObjContainer<RavXcmsProfile> internal;
  bool internalTried = false;
};

ProfileCache& Cache() {
  static ProfileCache* cache = new ProfileCache;
  return *cache;
}

// The key of a block: its whole little-endian 32-bit words, then each of
// the remaining bytes.
RavZCacheManKey KeyOf(const uint8_t* p, int32_t n) {
  RavZCacheManKey key;
  const int32_t words = n / 4;
  for (int32_t i = 0; i < words; ++i) {
    const uint8_t* w = p + 4 * static_cast<size_t>(i);
    key.AddInt32(uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24);
  }
  for (int32_t i = 4 * words; i < n; ++i) key.AddChar(p[i]);
  return key;
}

bool PosixOf(const RavYPathSpecA& path, std::string* out) {
  return RavPlatformToPosixPath(path.GetPathA(), out) && !out->empty();
}

// A regular file (not a link) at the path.
bool IsPresent(const RavYPathSpecA& path) {
  std::string posix;
  struct stat st {};
  return PosixOf(path, &posix) && ::lstat(posix.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the bytes into a new file: a stale entry is removed first and the
// file is created only where none exists, never through a link.
bool WriteNewFile(const std::string& posix, const uint8_t* bytes, int32_t n) {
  if (::unlink(posix.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  const size_t total = static_cast<size_t>(n);
  bool ok = true;
  while (ok && done < total) {
    const ssize_t w = ::write(fd, bytes + done, total - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(posix.c_str());
  return ok;
}

bool FolderText(const RavYPathSpecDirA& folder, std::string* posix) {
  return RavPlatformToPosixPath(folder.GetPath(), posix) && !posix->empty();
}

// Makes the private folder (mode 0700) under the temporary folder once.
// Runs under the cache's lock.
bool EnsurePrivateFolder(ProfileCache& c) {
  if (!c.usePrivate) return c.folderSet;
  if (c.privateFolder.empty()) {
    char temp[4096];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return false;
    std::string pattern = std::string(temp, n) + "RavEICC.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    c.privateFolder = pattern;
  }
  c.folderSet = c.folder.SetPath(c.privateFolder.c_str()) == 0;
  return c.folderSet;
}

}  // namespace

bool RavEIsICCProfileFileListed(const RavYPathSpecA& path) {
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  const char* text = path.GetPathA();
  if (!text) return false;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const char* listed = c.files[i].GetPathA();
    if (!listed || std::strcmp(listed, text) != 0) continue;
    if (IsPresent(c.files[i])) return true;
    c.files.erase(c.files.begin() + static_cast<std::ptrdiff_t>(i));
    return false;
  }
  return false;
}

int16_t RavEMakeUpICCProfileFile(const void* bytes, int32_t length, RavYPathSpecA* out) {
  if (!bytes || length <= 0) return -1;
  const auto* p = static_cast<const uint8_t*>(bytes);
  const RavZCacheManKey key = KeyOf(p, length);
  const std::string name = std::string(static_cast<const char*>(key.GetString())) + "@RAV.icc";
  ProfileCache& c = Cache();
  RavYPathSpecA path;
  {
    RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
    std::string folder;
    if (!EnsurePrivateFolder(c) || !FolderText(c.folder, &folder)) return -1;
    if (folder.back() != '/') folder += '/';
    if (path.SetFileName((folder + name).c_str()) != 0) return -1;
    if (!RavEIsICCProfileFileListed(path)) {
      std::string posix;
      if (!PosixOf(path, &posix) || !WriteNewFile(posix, p, length)) return -1;
      try {
        c.files.push_back(path);
      } catch (...) {
        ::unlink(posix.c_str());
        return -1;
      }
    }
  }
  if (out) *out = path;
  return 0;
}

int16_t RavEDeleteICCProfileFiles() {
  ProfileCache& c = Cache();
  std::vector<RavYPathSpecA> files;
  {
    RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
    files.swap(c.files);
  }
  int16_t status = 0;
  for (const RavYPathSpecA& f : files)
    if (RavYPathSpecUtil::DeleteFile(f) != 0) status = -1;
  return status;
}

int32_t RavEGetICCProfileFileCount() {
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  return static_cast<int32_t>(c.files.size());
}

RavXcmsProfile* RavEGetInternalICCProfile() {
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  if (!c.internalTried) {
    c.internalTried = true;
    // The working primaries' colorants: the rows of their RGB-to-XYZ
    // matrix (D65), adapted to the profile connection space's D50.
    RavZMatrix3 m;
    RavZColorCIE::GetInternalToXYZMatrix(&m, true);
    const RavZVector3 rows[3] = {m.Row(0), m.Row(1), m.Row(2)};
    RavZVector3 colorants[3];
    auto* profile = new (std::nothrow) RavXcmsProfile;
    if (profile && RavZColorCIE::Adapt3D65ToD50(colorants, rows) == 0) {
      c.internal.SetObject(profile);
      if (!RavXcmsBuildProfile(*profile, RavZString(kRavEInternalProfileDescription), colorants[0], colorants[1],
                               colorants[2], 1.0, 1.0, 1.0, RavZcmsSig("mntr")))
        c.internal.SetObject(nullptr);
    } else {
      delete profile;
    }
  }
  return c.internal.GetObject();
}

void RavEGetICCProfileFolder(RavYPathSpecDirA* out) {
  if (!out) return;
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  if (c.folderSet) {
    *out = c.folder;
  } else {
    out->Clear();
  }
}

int16_t RavESetICCProfileFolder(const RavYPathSpecDirA* folder) {
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  if (folder && folder->IsValid()) {
    c.folder = *folder;
    c.folderSet = true;
    c.usePrivate = false;
    return 0;
  }
  // The private folder is made when the first file needs it.
  c.usePrivate = true;
  c.folderSet = !c.privateFolder.empty() && c.folder.SetPath(c.privateFolder.c_str()) == 0;
  return 0;
}

void RavEReleaseICCProfileFolder() {
  ProfileCache& c = Cache();
  RavZSemaphoreXSpinCountedLock guard(&c.lock, __LINE__, kRavEICCProfileLockLabel);
  if (!c.privateFolder.empty()) {
    ::rmdir(c.privateFolder.c_str());
    c.privateFolder.clear();
  }
  c.folder.Clear();
  c.folderSet = false;
  c.usePrivate = false;
}

// The file-backed registry: model, text form, file locking and the Win32-style
// calls over them.
#include "platform/rav_registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/rav_error.h"

// The object behind an HKEY. It holds a path and no pointer into a model, because each call reads
// the file anew. A handle can therefore outlive its key, and calls that look the key up then
// return ERROR_FILE_NOT_FOUND.
struct RavRegistryHandle {
  std::string path;  // full path, as given
  // True for the two static roots, which RegCloseKey must not delete.
  bool predefined = false;
};

namespace {

// The addresses of these objects serve as the root handles, and their order fixes the indexes
// RavRegistryRoot takes.
RavRegistryHandle g_roots[2] = {{"HKEY_CLASSES_ROOT", true}, {"HKEY_LOCAL_MACHINE", true}};

// Parse wants exactly this line before any key, so changing it makes files already written read as
// ERROR_BADDB.
constexpr const char* kHeader = "KVRREGISTRY 1";

// Atomic, so that it can be set while another thread starts to wait. FileLock loads it once, so a
// new test applies to locks begun later.
std::atomic<RavRegistryCancelTest> g_cancelTest{nullptr};

// Folds ASCII letters alone and ignores the locale. The length stays the same, which SubKeys
// relies on when it cuts a prefix off the original spelling.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsRootName(const std::string& name) {
  const std::string l = Lower(name);
  return l == "hkey_classes_root" || l == "hkey_local_machine";
}

// A well-formed full path: a root name, then non-empty components of
// printable characters without '/'.
bool ValidFullPath(const std::string& path) {
  if (path.empty() || path.size() > 4096) return false;
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Catches a leading, a trailing and a doubled backslash, since each of them leaves an empty
    // component.
    if (part.empty()) return false;
    if (first && !IsRootName(part)) return false;
    // Control characters would break the line-based text form, and brackets mark key lines in it.
    // Taking the characters as unsigned lets bytes from 0x80 up pass.
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F || c == '/' || c == '[' || c == ']') return false;
    first = false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string ParentPath(const std::string& path) {
  const size_t at = path.rfind('\\');
  // A root has no backslash and gives "", which ends the recursion in Create.
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Line breaks are escaped because Parse splits the file at '\n' before it looks at quotes; a raw
// one would tear the value apart. ReadQuoted undoes exactly these four escapes.
void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '"';
}

// Reads a quoted text starting at text[at] == '"'; at moves past the
// closing quote.  False when the quote does not close or an escape is bad.
bool ReadQuoted(const std::string& text, size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  ++at;
  out.clear();
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= text.size()) return false;
    // The escaped character is taken here, so an escaped quote does not end the text.
    const char e = text[at++];
    if (e == '"' || e == '\\') out += e;
    else if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else return false;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseValue(const std::string& rest, RavRegistryValue& value) {
  if (rest.size() >= 2 && rest.front() == '"') {
    size_t at = 0;
    std::string text;
    // The closing quote must be the last character, so anything after it makes the value invalid.
    if (!ReadQuoted(rest, at, text) || at != rest.size()) return false;
    // A zero byte inside would cut the text short for callers that read up to the terminator.
    if (text.find('\0') != std::string::npos) return false;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    return true;
  }
  if (rest.compare(0, 6, "dword:") == 0) {
    // Six characters of prefix and exactly eight digits. "dword:0000000a" gives v = 10 and the
    // bytes 0a 00 00 00.
    if (rest.size() != 14) return false;
    uint32_t v = 0;
    for (size_t i = 6; i < 14; ++i) {
      const int d = HexDigit(rest[i]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(d);
    }
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                  static_cast<BYTE>(v >> 24)};
    return true;
  }
  if (rest.compare(0, 4, "hex:") == 0) {
    value.type = REG_BINARY;
    value.data.clear();
    size_t at = 4;
    // "hex:" with nothing after it is an empty binary value, which is what AppendValue writes for
    // one.
    if (at == rest.size()) return true;
    // In "hex:01,ff" the pairs are read at 4 and 7, and the end at 9 finishes the value. After a
    // trailing comma, as in "hex:01,", no pair is left and the value is refused.
    while (true) {
      if (at + 2 > rest.size()) return false;
      const int hi = HexDigit(rest[at]), lo = HexDigit(rest[at + 1]);
      if (hi < 0 || lo < 0) return false;
      value.data.push_back(static_cast<BYTE>(hi * 16 + lo));
      at += 2;
      if (at == rest.size()) return true;
      if (rest[at] != ',') return false;
      ++at;
    }
  }
  return false;
}

void AppendValue(std::string& out, const RavRegistryValue& v) {
  // The default value has an empty name and is written as '@', since Parse refuses an empty quoted
  // name.
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  out += '=';
  // The longest piece is "dword:" with eight digits and the terminator, 15 bytes.
  char buffer[16];
  if (v.type == REG_SZ) {
    AppendQuoted(out, std::string(v.data.begin(), v.data.end()));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    // The top byte is cast before the shift, because a byte promotes to a signed int and a shift
    // by 24 could reach the sign bit.
    const uint32_t d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", d);
    out += buffer;
  } else {
    out += "hex:";
    for (size_t i = 0; i < v.data.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", v.data[i]);
      out += buffer;
    }
  }
  out += '\n';
}

// Holds an flock on the lock file beside the registry file, taken within
// the registry's wait (RavRegistryLockWaitSeconds): Status() is
// ERROR_SUCCESS when held, ERROR_LOCK_VIOLATION when another process held it
// all that time, ERROR_CANCELLED when the caller's cancel test asked to stop
// (RavRegistrySetCancelTest), and ERROR_CANTWRITE when the lock file cannot
// be opened or locked.
class FileLock {
 public:
  FileLock(const std::string& registryPath, bool exclusive) {
    // The lock needs a file of its own: WriteFileText renames a new file over the registry, and a
    // lock on the replaced file would no longer keep out those who open the new one.
    m_fd = ::open(RavRegistryLockPath(registryPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The status stays ERROR_CANTWRITE and WaitEnded() is false, so RavRegistryEdit gives up while
    // RavRegistryRead goes on without a lock.
    if (m_fd < 0) return;
    const int64_t waitNs = static_cast<int64_t>(RavRegistryLockWaitSeconds() * 1e9);
    const RavRegistryCancelTest cancelled = g_cancelTest.load();
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    // Polls without blocking, between pauses that a signal cuts short, so
    // that the caller's cancel test is asked as soon as a signal came: a
    // blocking flock would be restarted after the handler.  A signal is only
    // a wake-up: the host's own (a child watcher's SIGCHLD, a timer) must
    // not end the wait, so only the cancel test does.  Signals stay blocked
    // between the pauses and are let in only while pselect sleeps, so one
    // that comes while the test or the lock is tried still cuts the next
    // pause short.
    sigset_t all, original;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &original);
    // The pause starts at 1 ms and doubles up to 50 ms: 1, 2, 4, 8, 16, 32, 50. A short hold is
    // noticed quickly and a long one costs little work.
    int64_t pauseNs = 1000000;
    for (;;) {
      // The first try comes before the cancel test and the clock, so a free lock is taken even
      // with a wait of 0.
      if (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        m_status = ERROR_SUCCESS;
        break;
      }
      // Any other error would not pass by waiting, so the loop ends at once.
      if (errno != EWOULDBLOCK && errno != EINTR) {
        m_status = ERROR_CANTWRITE;
        break;
      }
      if (cancelled != nullptr && cancelled()) {
        m_status = ERROR_CANCELLED;
        break;
      }
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s it is
      // 1000000000 - 800000000 = 200000000.
      const int64_t waited = (now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
      if (waited >= waitNs) {
        m_status = ERROR_LOCK_VIOLATION;
        break;
      }
      // The last pause is cut to the time that is left, so the doubling does not overrun the wait.
      const int64_t pause = std::min(pauseNs, waitNs - waited);
      const timespec step = {static_cast<time_t>(pause / 1000000000), static_cast<long>(pause % 1000000000)};
      // Woken early by a signal or not, the loop asks the test again.
      ::pselect(0, nullptr, nullptr, nullptr, &step, &original);
      pauseNs = std::min<int64_t>(pauseNs * 2, 50000000);
    }
    // Every break above leads here, so the thread gets its signal mask back whether or not the
    // lock was taken. A return added inside the loop would leave signals blocked.
    pthread_sigmask(SIG_SETMASK, &original, nullptr);
    // Closing the descriptor here keeps m_fd >= 0 equal to holding the lock, which Held() and the
    // destructor build on.
    if (m_status != ERROR_SUCCESS) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  // The lock file itself stays. If it were unlinked, one process could hold the old file while
  // another locks a new one of the same name.
  ~FileLock() {
    if (m_fd >= 0) {
      ::flock(m_fd, LOCK_UN);
      ::close(m_fd);
    }
  }
  // A copy would unlock and close the same descriptor a second time.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return m_fd >= 0; }
  // Why the lock is not held (ERROR_CANTWRITE also when the file could not
  // be opened).
  LSTATUS Status() const { return Held() ? ERROR_SUCCESS : m_status; }
  // The wait ended without the lock: another process holds it, or the
  // caller cancelled.
  bool WaitEnded() const { return m_status == ERROR_LOCK_VIOLATION || m_status == ERROR_CANCELLED; }

 private:
  int m_fd = -1;
  LSTATUS m_status = ERROR_CANTWRITE;
};

// Makes the folders on the way to the file that are missing, private ones
// (0700): the registry's folder is one only its user may write.
bool MakeFolders(const std::string& filePath) {
  std::string folder;
  const size_t slash = filePath.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  folder = filePath.substr(0, slash);
  // Starts at 1 to pass over a leading '/'. For "/a/b/f" the folder is "/a/b", and the loop makes
  // "/a" and then "/a/b".
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      // EEXIST is no failure: the folder may have been there before, or another process may have
      // made it in the meantime.
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// The folder that holds the file ("." for a bare name).
std::string FolderOf(const std::string& filePath) {
  const size_t slash = filePath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : filePath.substr(0, slash);
}

// Why the registry may not be used where the variables put it, or "": no
// place at all, or a folder that another user could write into (anyone
// who may write there could plant a registry that names their own
// library).  The folder must be a folder itself, not a link, belong to
// this user or to root, and be writable by nobody else; a folder that does
// not exist yet is made private.
std::string PlaceProblem(const std::string& path) {
  if (path.empty())
    return "there is no place for the registry file: HOME and XDG_CONFIG_HOME are unset; set HOME (the file is "
           "then ~/.config/kvrcodec/registry.reg), XDG_CONFIG_HOME or KVR_REGISTRY_FILE";
  const std::string folder = FolderOf(path);
  struct stat st {};
  // lstat looks at a link itself, where stat would follow it and hide it from the next test. A
  // folder that cannot be looked up is no problem here, as MakeFolders may still create it.
  if (::lstat(folder.c_str(), &st) != 0) return {};
  const std::string advice =
      ": the registry must lie in a folder that only you can write (set KVR_REGISTRY_FILE to a file in one)";
  if (S_ISLNK(st.st_mode)) return "its folder " + folder + " is a symbolic link" + advice;
  if (!S_ISDIR(st.st_mode)) return {};
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "its folder " + folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")" + advice;
  // Mode 0755 passes; 0775 has the group's write bit and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    // The mask drops the file type bits, so at most four octal digits are printed.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "its folder " + folder + " may be written by other users (mode " + mode + ")" + advice;
  }
  return {};
}

// The file's text: ERROR_SUCCESS with an empty text when it does not exist.
LSTATUS ReadFileText(const std::string& path, std::string& text) {
  text.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // A missing file counts as an empty registry, because Parse accepts an empty text.
    if (errno == ENOENT) return ERROR_SUCCESS;
    // A process at its limit of open files: no fault of the file's.
    return errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_BADDB;
  }
  char buffer[65536];
  size_t n;
  LSTATUS status = ERROR_SUCCESS;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before the append, so the text in memory does not grow past the limit.
    if (text.size() + n > kRavRegistryFileLimit) {
      status = ERROR_BADDB;
      break;
    }
    text.append(buffer, n);
  }
  // fread returns 0 both at the end and on an error, so the loop alone cannot tell a whole file
  // from a broken read.
  if (std::ferror(f)) status = ERROR_BADDB;
  std::fclose(f);
  return status;
}

// Writes a second file and renames it over the registry, so a reader finds either the old text or
// the new one, whole. RavRegistryEdit calls it with the exclusive lock held.
LSTATUS WriteFileText(const std::string& path, const std::string& text) {
  if (!MakeFolders(path)) return ERROR_CANTWRITE;
  // It lies in the same folder because rename does not work across file systems. The process
  // number keeps apart the files of different processes.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return ERROR_CANTWRITE;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands left of && ok here and below, so it runs even after an earlier failure;
  // otherwise the stream could stay open.
  ok = std::fflush(f) == 0 && ok;
  // The data must reach the disk before the rename, or a crash could leave the registry's name on
  // an incomplete file.
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

bool ValidHandle(HKEY key) { return key != nullptr && !key->path.empty(); }

// A null name and "" give the same key, that of the default value.
std::string ValueKey(const char* name) { return Lower(name == nullptr ? std::string() : std::string(name)); }

}  // namespace

HKEY RavRegistryRoot(int index) { return (index == 0 || index == 1) ? &g_roots[index] : nullptr; }

// --- Model --------------------------------------------------------------------

bool RavRegistryModel::Parse(const std::string& text) {
  m_keys.clear();
  size_t at = 0;
  bool headerSeen = false;
  RavRegistryKey* current = nullptr;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Files with CR LF line ends are accepted as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (!headerSeen) {
      if (line != kHeader) return false;
      headerSeen = true;
      continue;
    }
    if (line[0] == '[') {
      // A lone "[" fails here, so size() - 2 below cannot wrap around.
      if (line.back() != ']') return false;
      const std::string path = line.substr(1, line.size() - 2);
      if (!ValidFullPath(path)) return false;
      bool created = false;
      // Create returns a key that is already there, so a section given twice is merged. It also
      // adds parents that the file does not list.
      current = Create(path, &created);
      if (current == nullptr) return false;
      continue;
    }
    // A value line before the first key line belongs to no key.
    if (current == nullptr) return false;
    RavRegistryValue value;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else {
      if (!ReadQuoted(line, pos, value.name) || value.name.empty()) return false;
      if (value.name.find('\0') != std::string::npos) return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    if (!ParseValue(line.substr(pos + 1), value)) return false;
    // std::move is only a cast, so Lower still reads the name before the assignment takes it. Of
    // two names that differ in case alone, the later line wins.
    current->values[Lower(value.name)] = std::move(value);
  }
  // An empty text is a new registry, but one with nothing except blank lines or comments lacks the
  // header and is refused.
  return headerSeen || text.empty();
}

// Writes what the model holds: keys in the order of their lower-case paths, under their stored
// spelling. Parse does not keep comment lines, so an edit that changes something drops them from
// the file.
std::string RavRegistryModel::Serialize() const {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [lower, key] : m_keys) {
    out += "\n[" + key.path + "]\n";
    for (const auto& [name, value] : key.values) AppendValue(out, value);
  }
  return out;
}

// The pointer leads into the model, which RavRegistryEdit destroys when it returns, so it must not
// be kept beyond the callback.
RavRegistryKey* RavRegistryModel::Find(const std::string& fullPath) {
  const auto it = m_keys.find(Lower(fullPath));
  return it == m_keys.end() ? nullptr : &it->second;
}

const RavRegistryKey* RavRegistryModel::Find(const std::string& fullPath) const {
  const auto it = m_keys.find(Lower(fullPath));
  return it == m_keys.end() ? nullptr : &it->second;
}

RavRegistryKey* RavRegistryModel::Create(const std::string& fullPath, bool* created) {
  if (created) *created = false;
  if (!ValidFullPath(fullPath)) return nullptr;
  // The existing key keeps the spelling it was first created with, even if this path is written in
  // another case.
  if (RavRegistryKey* existing = Find(fullPath)) return existing;
  const std::string parent = ParentPath(fullPath);
  // Parents are made first, by recursion up to the root, so a key in the model always has its
  // whole chain above it. The path limit in ValidFullPath bounds the depth.
  if (!parent.empty() && Create(parent, nullptr) == nullptr) return nullptr;
  RavRegistryKey& key = m_keys[Lower(fullPath)];
  key.path = fullPath;
  if (created) *created = true;
  return &key;
}

bool RavRegistryModel::DeleteTree(const std::string& fullPath) {
  const std::string lower = Lower(fullPath);
  const auto it = m_keys.find(lower);
  if (it == m_keys.end()) return false;
  // The backslash keeps siblings out: deleting "x\a" must not take "x\ab" with it.
  const std::string prefix = lower + "\\";
  auto child = m_keys.lower_bound(prefix);
  while (child != m_keys.end() && child->first.compare(0, prefix.size(), prefix) == 0) child = m_keys.erase(child);
  // The key is erased apart from its children because they need not follow it directly: "x\a b"
  // sorts between "x\a" and "x\a\c", as a space comes before a backslash.
  m_keys.erase(lower);
  return true;
}

std::vector<std::string> RavRegistryModel::SubKeys(const std::string& fullPath) const {
  std::vector<std::string> names;
  const std::string prefix = Lower(fullPath) + "\\";
  for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    // The prefix was measured on the lower-case path but is cut from the stored spelling, which
    // works because Lower keeps the length.
    const std::string rest = it->second.path.substr(prefix.size());
    // Direct children only: below "x", "x\a" gives "a" and is listed, while "x\a\b" gives "a\b"
    // and is skipped.
    if (rest.find('\\') == std::string::npos) names.push_back(rest);
  }
  return names;  // the map's order is the lower-case order
}

// --- File ---------------------------------------------------------------------

std::string RavRegistryFilePath() {
  // This path is taken as it stands, relative or not, while the two variables below count only
  // when they hold an absolute path.
  if (const char* file = std::getenv("KVR_REGISTRY_FILE"); file != nullptr && *file != '\0') return file;
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/kvrcodec/registry.reg";
}

std::string RavRegistryPlaceProblem() {
  try {
    return PlaceProblem(RavRegistryFilePath());
  } catch (const std::exception&) {
    return std::strerror(ENOMEM);
  }
}

std::string RavRegistryLockPath(const std::string& registryPath) { return registryPath + ".lock"; }

void RavRegistrySetCancelTest(RavRegistryCancelTest test) { g_cancelTest.store(test); }

namespace {

// KVR_REGISTRY_WAIT's seconds: the default when unset or empty; false for
// a text that is not a number from 0 to the maximum.
bool ReadLockWait(double* seconds) {
  *seconds = kRavRegistryDefaultWaitSeconds;
  const char* text = std::getenv("KVR_REGISTRY_WAIT");
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // No digits, trailing text such as "5s", and values out of range are refused. !(value >= 0) also
  // catches NaN, which value < 0 would let through.
  if (end == text || *end != '\0' || !(value >= 0) || value > kRavRegistryMaximumWaitSeconds) return false;
  *seconds = value;
  return true;
}

}  // namespace

double RavRegistryLockWaitSeconds() {
  double seconds = 0;
  // The result is ignored on purpose of the fallback: for a bad text, seconds already holds the
  // default. RavRegistryLockWaitProblem is what reports it.
  ReadLockWait(&seconds);
  return seconds;
}

std::string RavRegistryLockWaitProblem() {
  double seconds = 0;
  if (ReadLockWait(&seconds)) return {};
  char range[96];
  std::snprintf(range, sizeof range, "seconds from 0 to %g, or unset it for the default of %g",
                kRavRegistryMaximumWaitSeconds, kRavRegistryDefaultWaitSeconds);
  // getenv is not null here, because ReadLockWait returns false only for a variable that is set
  // and not empty.
  return std::string("KVR_REGISTRY_WAIT=\"") + std::getenv("KVR_REGISTRY_WAIT") +
         "\" is not a wait for the registry's lock: set it to " + range;
}

LSTATUS RavRegistryEdit(const std::function<LSTATUS(RavRegistryModel&, bool& changed)>& edit) {
  try {
    const std::string path = RavRegistryFilePath();
    if (!PlaceProblem(path).empty()) return ERROR_ACCESS_DENIED;
    if (!MakeFolders(path)) return ERROR_CANTWRITE;
    // A folder made just now by another user, between the test and here.
    if (!PlaceProblem(path).empty()) return ERROR_ACCESS_DENIED;
    // Held from the read to the write, so no change by another process using this lock is lost in
    // between. The callback must not call RavRegistryEdit or RavRegistryRead: each opens the lock
    // file anew, and flock would make it wait for this very lock until the time runs out.
    FileLock lock(path, true);
    if (!lock.Held()) return lock.Status();
    std::string text;
    if (LSTATUS s = ReadFileText(path, text); s != ERROR_SUCCESS) return s;
    RavRegistryModel model;
    if (!model.Parse(text)) return ERROR_BADDB;
    bool changed = false;
    const LSTATUS status = edit(model, changed);
    // An error or an unchanged model skips the write, so a callback may fail halfway through its
    // edits without touching the file.
    if (status != ERROR_SUCCESS || !changed) return status;
    return WriteFileText(path, model.Serialize());
  } catch (const std::exception&) {
    return ERROR_OUTOFMEMORY;
  }
}

std::string RavRegistryFileProblem() {
  try {
    const std::string path = RavRegistryFilePath();
    const auto because = [](const std::string& what, int error) { return what + ": " + std::strerror(error); };
    if (std::string place = PlaceProblem(path); !place.empty()) return place;
    errno = 0;
    if (!MakeFolders(path)) return because("its folder cannot be made", errno);
    const std::string lockPath = RavRegistryLockPath(path);
    // Opening shows whether the lock file can be used; the lock itself is not taken, so this check
    // does not wait for other processes.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return because("the lock file " + lockPath + " cannot be created", errno);
    ::close(fd);
    // WriteFileText has to create a file in this folder, so a writable registry file alone would
    // not be enough. The probe's name differs from that of the file used for writing.
    const std::string probe = path + ".tmp.check." + std::to_string(::getpid());
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (f == nullptr) return because("no file can be created beside it", errno);
    std::fclose(f);
    ::unlink(probe.c_str());
    f = std::fopen(path.c_str(), "rb");
    // No file yet is a normal state before the first registration.
    if (f == nullptr) return errno == ENOENT ? std::string() : because("it cannot be read", errno);
    std::fclose(f);
    std::string text;
    RavRegistryModel model;
    if (ReadFileText(path, text) != ERROR_SUCCESS || !model.Parse(text))
      return "it is damaged or not a registry file: move it away and register again";
    return {};
  } catch (const std::exception&) {
    return std::strerror(ENOMEM);
  }
}

std::string RavRegistryValueKey(const char* name) { return ValueKey(name); }

LSTATUS RavRegistryRead(const std::function<LSTATUS(const RavRegistryModel&)>& read) {
  try {
    const std::string path = RavRegistryFilePath();
    // A registry where others may write is not read at all: it could name
    // any library.
    if (!PlaceProblem(path).empty()) return ERROR_ACCESS_DENIED;
    std::string text;
    {
      // Without a folder there is no file and nothing to lock; a lock that
      // another process holds beyond the wait fails the read.
      FileLock lock(path, false);
      // Only a wait that ran out or was cancelled stops the read. Without a usable lock file it
      // goes on, and the rename in WriteFileText still gives it a whole file.
      if (lock.WaitEnded()) return lock.Status();
      if (LSTATUS s = ReadFileText(path, text); s != ERROR_SUCCESS) return s;
    }
    RavRegistryModel model;
    if (!model.Parse(text)) return ERROR_BADDB;
    return read(model);
  } catch (const std::exception&) {
    return ERROR_OUTOFMEMORY;
  }
}

std::string RavRegistryFullPath(HKEY key, const char* subKey) {
  if (!ValidHandle(key)) return {};
  std::string path = key->path;
  // A null or empty subKey names the key itself.
  if (subKey != nullptr && *subKey != '\0') {
    path += '\\';
    path += subKey;
  }
  // An empty result stands for a bad path, and each caller turns it into its own error. A subKey
  // that begins with a backslash ends here, as it leaves an empty component.
  return ValidFullPath(path) ? path : std::string();
}

// --- Calls --------------------------------------------------------------------

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                        DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  const std::string path = RavRegistryFullPath(key, subKey);
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  bool created = false;
  const LSTATUS status = RavRegistryEdit([&](RavRegistryModel& model, bool& changed) -> LSTATUS {
    if (model.Create(path, &created) == nullptr) return ERROR_INVALID_PARAMETER;
    // Opening a key that exists leaves the file unwritten. The same flag gives the disposition
    // after the edit.
    changed = created;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  *result = new (std::nothrow) RavRegistryHandle{path, false};
  if (*result == nullptr) return ERROR_OUTOFMEMORY;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  const std::string path = RavRegistryFullPath(key, subKey);
  // A malformed path cannot be in the model, so it is reported like a missing key.
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  const LSTATUS status = RavRegistryRead([&](const RavRegistryModel& model) -> LSTATUS {
    return model.Find(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (status != ERROR_SUCCESS) return status;
  *result = new (std::nothrow) RavRegistryHandle{path, false};
  return *result ? static_cast<LSTATUS>(ERROR_SUCCESS) : static_cast<LSTATUS>(ERROR_OUTOFMEMORY);
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // Closing a root does nothing and may be repeated. Any other handle is freed here and must not
  // be used or closed again.
  if (!key->predefined) delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  RavRegistryValue value;
  value.name = name == nullptr ? std::string() : std::string(name);
  for (unsigned char c : value.name)
    if (c < 0x20) return ERROR_INVALID_PARAMETER;
  value.type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The text form knows one kind of text, so an expandable one is stored, and later reported, as
    // REG_SZ.
    value.type = REG_SZ;
    // The text ends at the first zero byte: "ab" with its terminator and size 3 stores two bytes.
    // Without a zero byte, all of size is stored.
    const BYTE* end = data == nullptr ? data : static_cast<const BYTE*>(std::memchr(data, 0, size));
    value.data.assign(data, end == nullptr ? data + size : end);
  } else if (type == REG_DWORD) {
    if (size != 4) return ERROR_INVALID_PARAMETER;
    value.data.assign(data, data + 4);
  } else if (type == REG_BINARY) {
    if (size > 0) value.data.assign(data, data + size);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  return RavRegistryEdit([&](RavRegistryModel& model, bool& changed) -> LSTATUS {
    // The key may have been deleted since the handle was made, and setting a value does not bring
    // it back.
    RavRegistryKey* k = model.Find(key->path);
    if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    k->values[Lower(value.name)] = value;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return RavRegistryRead([&](const RavRegistryModel& model) -> LSTATUS {
    const RavRegistryKey* k = model.Find(key->path);
    if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    const auto it = k->values.find(ValueKey(name));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    const RavRegistryValue& v = it->second;
    const bool text = v.type == REG_SZ;
    // Texts are stored without a terminator, so one byte is added for it: "abc" needs 4.
    const uint64_t needed = v.data.size() + (text ? 1 : 0);
    if (needed > 0xFFFFFFFFu) return ERROR_BADDB;
    if (type) *type = v.type;
    // Without a size the caller learns the type and that the value exists, nothing more.
    if (size == nullptr) return ERROR_SUCCESS;
    if (data == nullptr) {
      *size = static_cast<DWORD>(needed);
      return ERROR_SUCCESS;
    }
    // A buffer that is too small gets no data, just the size to call again with.
    if (*size < needed) {
      *size = static_cast<DWORD>(needed);
      return ERROR_MORE_DATA;
    }
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    if (text) data[v.data.size()] = 0;
    *size = static_cast<DWORD>(needed);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  return RavRegistryEdit([&](RavRegistryModel& model, bool& changed) -> LSTATUS {
    RavRegistryKey* k = model.Find(key->path);
    // With the key or the value missing, the error keeps RavRegistryEdit from rewriting the file.
    if (k == nullptr || k->values.erase(ValueKey(name)) == 0) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteTreeA(HKEY key, const char* subKey) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  const std::string path = RavRegistryFullPath(key, subKey);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  // A root itself is never deleted.
  if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;
  return RavRegistryEdit([&](RavRegistryModel& model, bool& changed) -> LSTATUS {
    if (!model.DeleteTree(path)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD*, char*, DWORD*, FILETIME*) {
  if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
  if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
  return RavRegistryRead([&](const RavRegistryModel& model) -> LSTATUS {
    // A root may be absent from the model while nothing is registered; it then has no subkeys,
    // which is not an error.
    if (key->predefined == false && model.Find(key->path) == nullptr)
      return ERROR_FILE_NOT_FOUND;
    // The list is built anew on each call, so an index can name another key once keys were added
    // or deleted between calls.
    const auto names = model.SubKeys(key->path);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = names[index];
    // On entry the count includes the terminator, on success it does not: "abc" needs 4 and
    // returns 3. A smaller buffer gets 4 back with ERROR_MORE_DATA.
    if (*nameChars <= n.size()) {
      *nameChars = static_cast<DWORD>(n.size() + 1);
      return ERROR_MORE_DATA;
    }
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameChars = static_cast<DWORD>(n.size());
    return ERROR_SUCCESS;
  });
}

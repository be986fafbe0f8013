/*
 * Holds a directory as a path text, as a shell item list, or as both, and derives the external and
 * internal paths from whichever is there. The text takes precedence over the list when a path is
 * composed. Results are kept in two mutable caches that are rebuilt only when empty, so each
 * change of the text or the list has to clear them. The file system queries start from GetPath and
 * translate it to a POSIX path.
 */
#include "RavY/RavYPathSpecDirA.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYshPath.h"
#include "RavY/RavYshShellLink_stub.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "platform/rav_path.h"
#include "platform/rav_string.h"

namespace {

// Makes a deep copy, so that each directory owns its list alone. The result is null for a null
// list and also when the allocation fails.
std::unique_ptr<RavYshShellItemIDList> CopyDirList(const RavYshShellItemIDList* list) {
  if (list == nullptr) return nullptr;
  return std::unique_ptr<RavYshShellItemIDList>(new (std::nothrow) RavYshShellItemIDList(*list));
}

}  // namespace

// The caches are not copied; they start empty and are filled on the first request.
RavYPathSpecDirA::RavYPathSpecDirA(const RavYPathSpecDirA& other)
    : RavYPathSpecString(other), m_itemList(CopyDirList(other.m_itemList.get())) {}

RavYPathSpecDirA& RavYPathSpecDirA::operator=(const RavYPathSpecDirA& other) {
  if (this != &other) AssignDir(other);
  return *this;
}

bool RavYPathSpecDirA::IsEqual(const RavYPathSpecString& other) const {
  if (!IsValid() && !other.IsValid()) return true;
  return RavYPathSpecString::IsEqual(other);
}

bool RavYPathSpecDirA::IsValid() const { return !m_text.IsEmpty() || m_itemList != nullptr; }

RavZString RavYPathSpecDirA::GetText(int32_t maxLength) const {
  // The three dots alone take three characters, so smaller limits cannot be served. With a limit
  // of 6, "/abcdefgh/" becomes "...gh/".
  if (maxLength >= 0 && maxLength <= 2) return RavZString();
  const RavZString text = RavYPathSpecString::GetText(-1);
  if (maxLength < 0 || maxLength >= text.GetLength()) return text;
  return RavZString("...") + text.Right(maxLength - 3);
}

int16_t RavYPathSpecDirA::SetPersistText(const char* text) {
  // Clearing comes first, so a rejected text leaves the directory empty rather than with its
  // former value.
  Clear();
  if (text == nullptr || (text[0] != '0' && text[0] != '1')) return -1;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(INT32_MAX)) return -1;
  char type = 0;
  int32_t n = 0;
  // A record that runs past the end of the text is no record.
  if (!ReadPersistHeader(text, static_cast<int32_t>(length), &type, &n)) return -1;
  // The payload starts after the type character and three digits: "0004/ab/" has type 0 and the 4
  // bytes "/ab/". Anything after the first record is ignored.
  const RavZString payload(text + 4, n);
  if (type == '0') return SetPath(payload);
  m_itemList.reset(new (std::nothrow) RavYshShellItemIDList(static_cast<const char*>(payload)));
  return 0;
}

int16_t RavYPathSpecDirA::GetPersistText(RavZString& out) const {
  RavZString result;
  // The text record goes first, and SetPersistText reads just the first record, so the text is
  // what comes back when both are written. A payload that is too long adds nothing, because
  // MakePersistRecord returns an empty string for it.
  if (!m_text.IsEmpty()) result = MakePersistRecord('0', GetRawText());
  if (m_itemList) result += MakePersistRecord('1', m_itemList->ToHexString());
  out = result;
  return 0;
}

void RavYPathSpecDirA::AssignDir(const RavYPathSpecDirA& other) {
  ClearCaches();
  RavYPathSpecString::Assign(other);
  // On self-assignment the list stays as it is; only the caches are dropped.
  if (this != &other) m_itemList = CopyDirList(other.m_itemList.get());
}

bool RavYPathSpecDirA::IsEqualDir(const RavYPathSpecDirA& other) const {
  if (!IsValid() && !other.IsValid()) return true;
  // Lists are compared with each other only if both sides have one. Otherwise the external paths
  // decide, so a directory held as text can equal one held as a list.
  if (m_itemList && other.m_itemList) return m_itemList->IsEqual(*other.m_itemList);
  return _stricmp(GetPath(), other.GetPath()) == 0;
}

int16_t RavYPathSpecDirA::SetItemIDList(const RavYshShellItemIDList& list) {
  ClearCaches();
  m_itemList = CopyDirList(&list);
  // The text has to go, since GetPath would otherwise prefer it over the new list.
  m_text.Empty();
  return 0;
}

int16_t RavYPathSpecDirA::SetPath(const char* text) {
  ClearCaches();
  if (text == nullptr) {
    Clear();
    return 0;
  }
  return SetDirText(text);
}

void RavYPathSpecDirA::Clear() {
  ClearCaches();
  m_text.Empty();
  m_itemList.reset();
}

RavYPathSpecA RavYPathSpecDirA::MakeA(const RavYPathSpecR& relative) const { return RavYPathSpecA(*this, relative); }

RavYPathSpecA RavYPathSpecDirA::MakeA(const RavYPathSpecFile& file) const { return RavYPathSpecA(*this, file); }

RavYPathSpecDirA RavYPathSpecDirA::Combine(const RavYPathSpecString& relative) const {
  RavZString t = GetRawText();
  // A directory known only by its list first gets a directory text, because the relative part is
  // simply appended and needs the closing "/": "C:/work/" and "sub/" give "C:/work/sub/". The
  // list's own path is used here, without resolving links.
  if (t.IsEmpty() && m_itemList) {
    RavYPathSpecString dirText;
    RavZString internal;
    ToInternalForm(internal, m_itemList->GetPath(false), false);
    dirText.SetDirText(internal);
    t = dirText.GetRawText();
  }
  t += relative.GetRawText();
  RavYPathSpecDirA result;
  result.SetPath(t);
  return result;
}

RavYPathSpecFolder RavYPathSpecDirA::GetFolder() const {
  RavYPathSpecA path;
  // The external form of a directory text has no trailing separator, so the last folder name can
  // be picked out as if it were a file name.
  path.SetFileName(GetPath());
  RavYPathSpecFolder folder;
  folder.SetText(path.GetFileName());
  return folder;
}

RavZString RavYPathSpecDirA::ItemListPath() const {
  if (!m_itemList) return RavZString();
  RavZString path = m_itemList->GetPath(false);
  if ((m_itemList->GetAttributes() & 0x00010000u) != 0) {  // a link: its target
    RavYshShellLink link;
    // A link that cannot be loaded yields an empty path, not the path of the link itself.
    path = link.Load(path, 0) ? link.GetPath() : RavZString();
  }
  return path;
}

const char* RavYPathSpecDirA::GetPath() const {
  // An empty result is not remembered as such, so it is worked out again on each call. The cache
  // is written although the method is const, so threads sharing one object need a lock.
  if (m_pathCache.IsEmpty()) {
    if (!m_text.IsEmpty()) {
      ToExternalForm(m_pathCache, GetRawText());
    } else if (m_itemList) {
      m_pathCache = ItemListPath();
    }
  }
  return m_pathCache;
}

const char* RavYPathSpecDirA::GetInternalPath() const {
  if (m_internalCache.IsEmpty()) {
    const RavZString source = !m_text.IsEmpty() ? GetRawText() : ItemListPath();
    // The lead mark tells ToInternalForm whether the source is already marked text or still needs
    // converting.
    ToInternalForm(m_internalCache, source, RavZTextHasLeadMark(source));
  }
  return m_internalCache;
}

bool RavYPathSpecDirA::CreateDirectoryTree() const { return RavYshCreateDirectoryTree(GetPath()); }

bool RavYPathSpecDirA::RemoveIfEmpty() const {
  // IsEmpty also answers true for a folder that cannot be opened, so rmdir has the final say; it
  // refuses a folder that gained an entry after the check.
  if (!IsEmpty()) return false;
  std::string posix;
  if (!RavPlatformToPosixPath(GetPath(), &posix) || posix.empty()) return false;
  return ::rmdir(posix.c_str()) == 0;
}

bool RavYPathSpecDirA::IsEmpty() const {
  std::string posix;
  if (!RavPlatformToPosixPath(GetPath(), &posix) || posix.empty()) return true;
  DIR* dir = ::opendir(posix.c_str());
  if (dir == nullptr) return true;
  bool empty = true;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

uint64_t RavYPathSpecDirA::GetFreeSpace() const {
  std::string posix;
  struct statvfs vfs {};
  if (!RavPlatformToPosixPath(GetPath(), &posix) || posix.empty() || ::statvfs(posix.c_str(), &vfs) != 0)
    return UINT64_MAX;
  // The available blocks are counted in fragment units; the block size stands in when the fragment
  // size is 0. For example, 1000 blocks of 4096 bytes give 4096000.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  return static_cast<uint64_t>(vfs.f_bavail) * unit;
}

#include "RavY/RavYPathSpecA.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZMarkedText.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "platform/rav_codepage.h"
#include "platform/rav_file.h"
#include "platform/rav_path.h"
#include "platform/rav_string.h"

namespace {

std::unique_ptr<RavYshShellItemIDList> CopyList(const RavYshShellItemIDList* list) {
  if (list == nullptr) return nullptr;
  return std::unique_ptr<RavYshShellItemIDList>(new (std::nothrow) RavYshShellItemIDList(*list));
}

bool StatPath(const char* path, struct stat* st) {
  std::string posix;
  return RavPlatformToPosixPath(path, &posix) && !posix.empty() && ::stat(posix.c_str(), st) == 0;
}

// Full path of a marked text, marked again; false on any failure.
bool ExpandMarked(const char* text, RavZString& out) {
  RavZWideTextBuffer units;
  if (units.RavZTextSkipLeadMark(text) != 0 || units.GetLength() <= 0) return false;
  const char16_t* utf16 = reinterpret_cast<const char16_t*>(units.GetText());
  const int need = RavPlatformUtf16ToWide(utf16, units.GetLength() + 1, nullptr, 0);
  if (need <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(need));
  if (RavPlatformUtf16ToWide(utf16, units.GetLength() + 1, wide.data(), need) != need) return false;
  std::vector<wchar_t> full(RAV_PLATFORM_PATH_LIMIT);
  const DWORD n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return false;
  const int units16 = RavPlatformWideToUtf16(full.data(), static_cast<int>(n) + 1, nullptr, 0);
  if (units16 <= 0) return false;
  std::vector<unsigned short> back(static_cast<size_t>(units16));
  if (RavPlatformWideToUtf16(full.data(), static_cast<int>(n) + 1, reinterpret_cast<char16_t*>(back.data()),
                             units16) != units16)
    return false;
  return RavZWideToMarkedText(out, back.data()) == 0;
}

}  // namespace

RavYPathSpecA::RavYPathSpecA(const RavYPathSpecA& other)
    : RavYPathSpecBase(other),
      m_createdTime(other.m_createdTime),
      m_modifiedTime(other.m_modifiedTime),
      m_accessedTime(other.m_accessedTime),
      m_size(other.m_size),
      m_dir(other.m_dir),
      m_file(other.m_file),
      m_itemList(CopyList(other.m_itemList.get())) {}

RavYPathSpecA::RavYPathSpecA(const RavYPathSpecDirA& dir, const RavYPathSpecFile& file) : m_dir(dir), m_file(file) {}

RavYPathSpecA::RavYPathSpecA(const RavYPathSpecDirA& dir, const RavYPathSpecR& relative)
    : m_dir(dir.Combine(relative.GetDirR())), m_file(relative.GetFile()) {}

RavYPathSpecA::RavYPathSpecA(const RavYPathSpecDirA& dir) {
  if (dir.GetItemIDList()) {
    SetFromItemIDList(*dir.GetItemIDList());
  } else {
    SetFileName(dir.GetPath());
  }
}

void RavYPathSpecA::Assign(const RavYPathSpecA& other) {
  if (this == &other) return;
  CopyEncodingMode(other);
  m_dir.AssignDir(other.m_dir);
  m_file.Assign(other.m_file);
  m_itemList = CopyList(other.m_itemList.get());
  m_createdTime = other.m_createdTime;
  m_modifiedTime = other.m_modifiedTime;
  m_accessedTime = other.m_accessedTime;
  m_size = other.m_size;
  ClearCache();
}

bool RavYPathSpecA::IsEqual(const RavYPathSpecA& other) const {
  if (!IsValid() && !other.IsValid()) return true;
  return m_dir.IsEqualDir(other.m_dir) && m_file.IsEqual(other.m_file);
}

int32_t RavYPathSpecA::Compare(const RavYPathSpecA& other) const {
  return _stricmp(GetBaseName(true), other.GetBaseName(true));
}

bool RavYPathSpecA::IsValid() const { return m_file.IsValid() && m_dir.IsValid(); }

bool RavYPathSpecA::Exists() const {
  struct stat st {};
  return StatPath(GetPathA(), &st);
}

RavZString RavYPathSpecA::GetText(int32_t maxLength) const { return RavYPathSpecComposeText(m_dir, m_file, maxLength); }

int16_t RavYPathSpecA::SetPersistText(const char* text, bool persist) {
  if (!persist) return SetFileName(text);
  Clear();
  if (text == nullptr) return -1;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(INT32_MAX)) return -1;
  int16_t status = 0;
  bool anyRecord = false;
  size_t pos = 0;
  while (status == 0 && pos < length) {
    char type = 0;
    int32_t n = 0;
    // A record that runs past the end of the text ends the reading.
    if (!ReadPersistHeader(text + pos, static_cast<int32_t>(length - pos), &type, &n)) break;
    anyRecord = true;
    const RavZString payload(text + pos + 4, n);
    if (type == '0') {
      status = SetFileName(payload);
    } else if (type == '1') {
      std::unique_ptr<RavYshShellItemIDList> list(new (std::nothrow)
                                                      RavYshShellItemIDList(static_cast<const char*>(payload)));
      // Without a shell nothing can say what the list names; a well-formed
      // list of at least one item is kept as the file's identity.
      if (list && (list->IsFileSystemFile() || list->GetCount() > 0)) {
        ClearCache();
        m_itemList = std::move(list);
      } else {
        status = -2;
      }
    } else {
      status = -1;
    }
    pos += static_cast<size_t>(n) + 4;
  }
  return anyRecord ? status : -1;
}

int16_t RavYPathSpecA::GetPersistText(RavZString& out, bool persist) const {
  const RavZString plain = m_dir.GetRawText() + m_file.GetFileName();
  if (!persist) {
    out = plain;
    return 0;
  }
  RavZString result = MakePersistRecord('0', plain);
  if (m_itemList) result += MakePersistRecord('1', m_itemList->ToHexString());
  out = result;
  return 0;
}

int16_t RavYPathSpecA::SetFileNameW(const unsigned short* text) {
  RavZString marked;
  const int16_t status = RavZWideToMarkedText(marked, text);
  if (status != 0) return status;
  return SetFileName(marked);
}

int16_t RavYPathSpecA::SetFromItemIDList(const RavYshShellItemIDList& list) {
  ClearCache();
  m_itemList = CopyList(&list);
  if (!m_itemList) return -1;
  const RavZString path = m_itemList->GetPath(false);
  if (path.IsEmpty()) return 0;
  const int16_t status = SetFileName(path);
  if (status != 0) m_itemList.reset();
  return status;
}

int16_t RavYPathSpecA::SetFileName(const char* text) {
  ClearCache();
  if (text == nullptr || *text == '\0') {
    Clear();
    return 0;
  }
  RavZString full;
  const bool marked = RavZTextHasLeadMark(text);
  if (marked) {
    if (!ExpandMarked(text, full)) return -1;
  } else {
    std::vector<char> buffer(RAV_PLATFORM_PATH_LIMIT);
    const DWORD n = GetFullPathNameA(text, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0 || n >= buffer.size()) return -1;
    full = buffer.data();
  }
  RavZString internal;
  ToInternalForm(internal, full, marked);
  const int32_t slash = FindLastSlash(internal);
  if (slash < 0) return -1;
  const char* p = internal;
  const int16_t status = m_file.SetFileName(p + slash + 1);
  if (status != 0) return status;
  return m_dir.SetPath(RavZString(p, slash + 1));
}

int16_t RavYPathSpecA::MoveTo(const RavYPathSpecA& other) const {
  std::string from, to;
  if (!RavPlatformToPosixPath(GetPathA(), &from) || !RavPlatformToPosixPath(other.GetPathA(), &to) ||
      from.empty() || to.empty())
    return -1;
  return MoveFileA(from.c_str(), to.c_str()) ? 0 : -1;
}

void RavYPathSpecA::Clear() {
  ClearCache();
  m_dir.Clear();
  m_file.Clear();
  m_itemList.reset();
}

int16_t RavYPathSpecA::SetName(const char* text) {
  ClearCache();
  return m_file.SetFileName(text);
}

int16_t RavYPathSpecA::SetBaseName(const char* text) {
  ClearCache();
  return m_file.SetName(text);
}

RavZString RavYPathSpecA::GetBaseName(bool withDirectory) const {
  const RavZString base = m_file.GetName();
  if (!withDirectory || !m_dir.IsValid()) return base;
  return RavZAppendFolderSeparator(m_dir.GetPath()) + base;
}

int16_t RavYPathSpecA::SetFileKind(const RavYPathSpecFileKind& kind) {
  ClearCache();
  return m_file.SetFileKind(kind);
}

bool RavYPathSpecA::GetAsDirectory(RavYPathSpecDirA& out) const {
  if (!IsDirectory()) return false;
  if (m_itemList) {
    out.SetItemIDList(*m_itemList);
  } else {
    out.SetPath(GetPathA());
  }
  return true;
}

RavYPathSpecDirA RavYPathSpecA::GetDir() {
  // The parent of the item list stands in for a directory that has neither
  // text nor list of its own.
  if (m_itemList && !m_dir.IsValid()) {
    std::unique_ptr<RavYshShellItemIDList> parent(m_itemList->GetParent());
    if (parent) m_dir.SetItemIDList(*parent);
    ClearCache();
  }
  return m_dir;
}

const char* RavYPathSpecA::GetPathA() const {
  if (m_pathCache.IsEmpty() && m_dir.IsValid()) {
    const RavZString composed = RavZAppendFolderSeparator(m_dir.GetPath()) + m_file.GetFileName();
    ToExternalForm(m_pathCache, composed);
  }
  return m_pathCache;
}

int16_t RavYPathSpecA::OpenStorage(RavZObjContainer<RavZStorage>& container) const {
  RavZStorageFile* storage = CreateStorageFile();
  if (storage == nullptr) return -1;
  container.SetObject(storage);
  return 0;
}

RavZStorageFile* RavYPathSpecA::CreateStorageFile() const {
  std::string posix;
  if (!RavPlatformToPosixPath(GetPathA(), &posix) || posix.empty()) return nullptr;
  return RavZStorageFile::Create(posix.c_str());
}

int16_t RavYPathSpecA::GetModifiedTime(int32_t* out) const {
  if (out) *out = -1;
  struct stat st {};
  if (!IsValid() || !StatPath(GetPathA(), &st)) return -1;
  if (out) *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(st.st_mtime)));
  return 0;
}

uint32_t RavYPathSpecA::GetAttributes() const {
  if (m_itemList && !m_dir.IsValid()) {
    const uint32_t shell = m_itemList->GetAttributes();
    uint32_t bits = 0;
    if (shell & 0x00040000u) bits |= RAVY_PATH_ATTR_READONLY;   // read-only
    if (shell & 0x00080000u) bits |= RAVY_PATH_ATTR_HIDDEN;     // hidden
    if ((shell & 0x60000000u) == 0x60000000u) bits |= RAVY_PATH_ATTR_DIRECTORY;
    return bits;
  }
  std::string posix;
  struct stat st {};
  if (!RavPlatformToPosixPath(GetPathA(), &posix) || posix.empty() || ::stat(posix.c_str(), &st) != 0) return 0;
  uint32_t bits = 0;
  if ((st.st_mode & S_IWUSR) == 0) bits |= RAVY_PATH_ATTR_READONLY;
  const size_t slash = posix.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart < posix.size() && posix[nameStart] == '.') bits |= RAVY_PATH_ATTR_HIDDEN;
  if (S_ISDIR(st.st_mode)) bits |= RAVY_PATH_ATTR_DIRECTORY;
  return bits;
}

RavZCacheManKey RavYPathSpecA::GetCacheManKey() const {
  RavZCacheManKey key;
  key.AddString(GetPathA());
  return key;
}

int16_t RavYPathSpecA::SetExtension(const char* extension) {
  RavYPathSpecFileKind kind(extension);
  return SetFileKind(kind);
}

/*
 * Takes paths apart, creates directory chains and answers a few questions about files and the
 * system. The 8-bit functions scan from the start and step over double-byte characters, because a
 * trail byte can have the value of a backslash; the wide ones compare characters directly. An
 * extension is cut from the file name, which in turn is cut from the path without its trailing
 * backslash. Both tree functions first produce a path with forward slashes and then share one
 * recursive routine.
 */
#include "RavY/RavYshPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "RavZ/foundation/RavZTextEncode.h"
#include "platform/rav_codepage.h"
#include "platform/rav_file.h"
#include "platform/rav_path.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Index of the last separator (":" too when withColon) of an 8-bit text,
// stepping over double-byte characters; -1 when there is none.
int64_t LastSeparator(const std::string& text, bool withColon) {
  int64_t last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // In code page 932 the bytes 0x83 0x5C are one character, not a letter and a backslash. A lead
    // byte at the very end has no partner and is treated as a plain character.
    if (RavZIsAnsiLeadByte(c) && i + 1 < text.size()) {
      ++i;
    } else if (IsSep(static_cast<char>(c)) || (withColon && c == ':')) {
      last = static_cast<int64_t>(i);
    }
  }
  return last;
}

// Index of the last dot by the same walk over double-byte characters, -1 when there is none.
int64_t LastDot(const std::string& text) {
  int64_t last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (RavZIsAnsiLeadByte(c) && i + 1 < text.size()) {
      ++i;
    } else if (c == '.') {
      last = static_cast<int64_t>(i);
    }
  }
  return last;
}

bool IsDirectory(const std::string& posix) {
  struct stat st {};
  return ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The chain of a POSIX path, parents first.
bool CreateTree(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return false;
  if (p == "/" || IsDirectory(p)) return true;
  const size_t slash = p.rfind('/');
  // A relative path needs an existing first component: "a/b" is created only where "a" is a
  // directory already.
  if (slash == std::string::npos) return false;
  // For "/x/y" the recursion goes to "/x" and then to "/", where it ends. The parent of "/x" is
  // spelled out because the empty text before its slash would be refused.
  if (!CreateTree(slash == 0 ? std::string("/") : p.substr(0, slash))) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // Someone else may have made it meanwhile: what counts is that it exists.
  return IsDirectory(p);
}

}  // namespace

RavZString RavYshRemoveBackslash(const char* path) {
  std::string p = path ? path : "";
  if (p.size() > 1 && p.back() == '\\') {
    // The separator may be the trail byte of a double-byte character.
    if (LastSeparator(p, false) == static_cast<int64_t>(p.size()) - 1) p.pop_back();
  }
  // Covers "C:/", whose forward slash the step above leaves alone; "C:\" has already become "C:"
  // there. Other paths keep a trailing forward slash.
  if (p.size() == 3 && p[1] == ':' && IsSep(p[2])) p.resize(2);
  return RavZString(p.c_str());
}

std::wstring RavYshRemoveBackslashW(const wchar_t* path) {
  std::wstring p = path ? path : L"";
  if (p.size() > 1 && p.back() == L'\\') p.pop_back();
  if (p.size() == 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) p.resize(2);
  return p;
}

bool RavYshCreateDirectoryTree(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  std::string posix;
  if (!RavPlatformToPosixPath(path, &posix) || posix.empty()) return false;
  return CreateTree(posix);
}

bool RavYshCreateDirectoryTreeW(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  const int need = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, so 1 means an empty text and 0 a failed conversion.
  if (need <= 1) return false;
  std::string utf8(static_cast<size_t>(need), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8.data(), need, nullptr, nullptr) != need) return false;
  utf8.resize(static_cast<size_t>(need - 1));
  // In UTF-8 the bytes of a longer character are all 0x80 or above, so this replaces real
  // backslashes only.
  for (char& c : utf8)
    if (c == '\\') c = '/';
  return CreateTree(utf8);
}

// The result points into the caller's text and lives no longer than it does.
const char* RavYshPathFindFileName(const char* path) {
  if (path == nullptr) return nullptr;
  const std::string p = path;
  const int64_t sep = LastSeparator(p, true);
  // A trailing separator names no file: the search then stays at the
  // component before it.
  if (sep >= 0 && static_cast<size_t>(sep) + 1 == p.size() && sep > 0) {
    // "C:\dir\" gives "dir\", with its separator. A lone "\" does not get here and gives the empty
    // text after it.
    const int64_t before = LastSeparator(p.substr(0, static_cast<size_t>(sep)), true);
    return path + (before + 1);
  }
  return path + (sep + 1);
}

RavZString RavYshGetFileName(const char* path, bool stripExtension) {
  // Trimming first makes "C:\dir\" answer "dir". The trimmed text has to stay alive while the name
  // is copied out of it.
  const RavZString trimmed = RavYshRemoveBackslash(path);
  std::string name = RavYshPathFindFileName(trimmed);
  if (stripExtension) {
    const int64_t dot = LastDot(name);
    // Only the last extension goes: "a.tar.gz" becomes "a.tar" and ".txt" becomes empty, while
    // "a." keeps its dot.
    if (dot >= 0 && static_cast<size_t>(dot) + 1 < name.size()) name.resize(static_cast<size_t>(dot));
  }
  return RavZString(name.c_str());
}

RavZString RavYshGetExtension(const char* path, bool withDot) {
  const RavZString fileName = RavYshGetFileName(path, false);
  const std::string name = static_cast<const char*>(fileName);
  const int64_t dot = LastDot(name);
  // A name without a dot, or ending in one, has no extension. "a.tar.gz" gives ".gz" or "gz".
  if (dot < 0 || static_cast<size_t>(dot) + 1 >= name.size()) return RavZString();
  return RavZString(name.substr(static_cast<size_t>(withDot ? dot : dot + 1)).c_str());
}

char* RavYshMakeLowerDBCS(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (RavZIsAnsiLeadByte(c)) {
      // Stepping over a missing trail byte would carry the loop past the terminator. Trail bytes
      // are skipped because they may fall in the range A to Z without being letters.
      if (p[1] == '\0') break;
      ++p;
    } else if (c >= 'A' && c <= 'Z') {
      *p = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return text;
}

RavZString RavYshStringFromCString(const char* text) { return RavZString(text ? text : ""); }

int32_t RavYGetFullPathName(const RavZString& path, RavZString& out) {
  std::string full;
  // On failure out keeps its old value; otherwise the length in bytes is returned.
  if (path.IsEmpty() || !RavPlatformLexicalFullPath(static_cast<const char*>(path), &full)) return 0;
  out = full.c_str();
  return static_cast<int32_t>(full.size());
}

int16_t RavYGetFileSize(HANDLE file, int64_t* size, DWORD* error) {
  LARGE_INTEGER value {};
  // A successful call need not reset the last error, and a stale one would turn the result below
  // into -1.
  SetLastError(ERROR_SUCCESS);
  const BOOL ok = GetFileSizeEx(file, &value);
  const DWORD e = GetLastError();
  if (error) *error = e;
  if (ok && size) *size = value.QuadPart;
  return (ok && e == ERROR_SUCCESS) ? 0 : -1;
}

bool RavYshIsWindowsNT() { return true; }

uint32_t RavYshGetDllVersion(const char* /*dllName*/) { return 0; }

uint32_t RavYshGetShellVersion() { return 0; }

// Path texts between the engine's forms and the POSIX file system.
#include "platform/rav_path.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/rav_codepage.h"
#include "platform/rav_error.h"

namespace {

// Decodes a marked body (the bytes after the 0x01 mark) into UTF-16 units.
bool DecodeMarkedBody(const unsigned char* p, std::u16string* units) {
  units->clear();
  while (*p != 0) {
    if (*p < 0x80) {
      units->push_back(static_cast<char16_t>(*p));
      ++p;
      continue;
    }
    // A unit outside ASCII takes four bytes: the high halves must be 9, A, E, B in that order, and
    // the low halves carry the value, highest first. 0x90 0xA0 0xEE 0xB9 gives 0x00E9.
    static const unsigned char kHigh[4] = {0x90, 0xA0, 0xE0, 0xB0};
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      // The terminator fails this test, so the scan never passes it.
      if ((p[k] & 0xF0) != kHigh[k]) return false;
      value = (value << 4) | (p[k] & 0x0F);
    }
    units->push_back(static_cast<char16_t>(value));
    p += 4;
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool RavPlatformToPosixPath(const char* path, std::string* out) {
  out->clear();
  if (path == nullptr) return false;
  if (static_cast<unsigned char>(path[0]) == 0x01) {
    std::u16string units;
    if (!DecodeMarkedBody(reinterpret_cast<const unsigned char*>(path + 1), &units)) return false;
    if (units.empty()) return true;
    // A UTF-16 unit needs at most three UTF-8 bytes, so this bound keeps the byte count within an
    // int.
    if (units.size() > static_cast<size_t>(INT_MAX / 4)) return false;
    const int n = static_cast<int>(units.size());
    // The first call only measures, the second writes. The flag asks for unpaired surrogates to be
    // refused, not replaced.
    const int need = RavPlatformUtf16ToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), n, nullptr, 0,
                                                 nullptr, nullptr);
    if (need <= 0) return false;
    std::string utf8(static_cast<size_t>(need), '\0');
    if (RavPlatformUtf16ToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), n, utf8.data(), need, nullptr,
                                    nullptr) != need)
      return false;
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so a plain scan suffices here,
    // unlike the code-page text below.
    for (char& c : utf8)
      if (c == '\\') c = '/';
    *out = std::move(utf8);
    return true;
  }
  const size_t len = std::strlen(path);
  out->assign(path, len);
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>((*out)[i]);
    // Where 0x83 is a lead byte, the pair 0x83 0x5C is one character and keeps its 0x5C. A lead
    // byte at the very end has no trail byte and passes as an ordinary one.
    if (IsDBCSLeadByte(c) && i + 1 < len) {
      ++i;  // the trail byte stays as it is
    } else if (c == '\\') {
      (*out)[i] = '/';
    }
  }
  return true;
}

// Works on text alone, so the path need not exist and links are not resolved. With current
// directory /a/b, "../c/./d/" becomes "/a/c/d/".
bool RavPlatformLexicalFullPath(const std::string& path, std::string* out) {
  out->clear();
  if (path.empty()) return false;
  std::string full;
  if (!IsSeparator(path[0])) {
    std::vector<char> cwd(PATH_MAX + 1);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return false;
    full = cwd.data();
    full += '/';
  }
  full += path;
  const bool trailing = IsSeparator(full.back());
  // Split at either separator, stepping over double-byte characters so that
  // a 0x5C trail byte is not taken for one.
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    // Empty parts, as from doubled separators, and "." are dropped; ".." removes the part before
    // it, if there is one.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (size_t i = 0; i < full.size(); ++i) {
    const char c = full[i];
    if (IsDBCSLeadByte(static_cast<unsigned char>(c)) && i + 1 < full.size()) {
      part += c;
      part += full[++i];
    } else if (IsSeparator(c)) {
      flush();
    } else {
      part += c;
    }
  }
  // The last component has no separator after it, so it is stored here.
  flush();
  std::string result;
  for (const std::string& p : parts) {
    result += '/';
    result += p;
  }
  if (result.empty()) {
    result = "/";
  } else if (trailing) {
    result += '/';
  }
  // The limit counts the terminator, so the longest accepted result has 4095 bytes.
  if (result.size() >= RAV_PLATFORM_PATH_LIMIT) return false;
  *out = std::move(result);
  return true;
}

// Converts to UTF-8, folds the path with RavPlatformLexicalFullPath and converts back.
DWORD GetFullPathNameW(const wchar_t* path, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart) {
  if (filePart) *filePart = nullptr;
  if (path == nullptr || *path == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int need = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return 0;
  std::string utf8(static_cast<size_t>(need), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8.data(), need, nullptr, nullptr) != need) return 0;
  // The length -1 made the count include the terminator; left in, it would become part of the
  // path.
  utf8.resize(static_cast<size_t>(need - 1));
  std::string full;
  if (!RavPlatformLexicalFullPath(utf8, &full)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  const int wideNeed = MultiByteToWideChar(CP_UTF8, 0, full.c_str(), -1, nullptr, 0);
  if (wideNeed <= 0) return 0;
  // A short buffer is left unwritten and the answer counts the terminator; success leaves it out.
  // For "/a/b", a buffer of 4 gives 5 and a buffer of 5 gives 4.
  if (buffer == nullptr || bufferLength < static_cast<DWORD>(wideNeed)) return static_cast<DWORD>(wideNeed);
  if (MultiByteToWideChar(CP_UTF8, 0, full.c_str(), -1, buffer, wideNeed) != wideNeed) return 0;
  // A path ending in '/' has no file part, so the pointer stays null.
  if (filePart && full.back() != '/') {
    wchar_t* slash = std::wcsrchr(buffer, L'/');
    if (slash) *filePart = slash + 1;
  }
  return static_cast<DWORD>(wideNeed - 1);
}

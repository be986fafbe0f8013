/*
 * Keeps a locale per thread and a process-wide count of association notices, and expands %NAME%
 * references from the process environment. The locale and the count are separate state; the
 * expansion uses neither and builds its whole result in a local string before it looks at the
 * caller's buffer.
 */
#include "platform/rav_shell.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/rav_codepage.h"

namespace {
thread_local LCID t_locale = LOCALE_USER_DEFAULT;
std::atomic<LONG> g_notices{0};
}  // namespace

LCID GetThreadLocale() { return t_locale; }

BOOL SetThreadLocale(LCID locale) {
  t_locale = locale;
  return TRUE;
}

void SHChangeNotify(LONG eventId, UINT, const void*, const void*) {
  if (eventId & SHCNE_ASSOCCHANGED) g_notices.fetch_add(1);
}

LONG RavPlatformAssociationNoticeCount() { return g_notices.load(); }

DWORD ExpandEnvironmentStringsW(const wchar_t* source, wchar_t* destination, DWORD size) {
  if (source == nullptr) return 0;
  std::wstring in(source), out;
  size_t at = 0;
  while (at < in.size()) {
    const size_t open = in.find(L'%', at);
    const size_t close = open == std::wstring::npos ? std::wstring::npos : in.find(L'%', open + 1);
    // Without a closing percent sign the rest, a lone '%' included, is copied as written and the
    // scan ends.
    if (close == std::wstring::npos) {
      out.append(in, at, std::wstring::npos);
      break;
    }
    out.append(in, at, open - at);
    const std::wstring name = in.substr(open + 1, close - open - 1);
    // Names are plain ASCII in practice; convert through UTF-8.
    std::string narrow;
    for (wchar_t c : name) narrow += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    const char* value = name.empty() ? nullptr : std::getenv(narrow.c_str());
    if (value == nullptr) {
      out.append(in, open, close - open + 1);
    } else {
      const int n = MultiByteToWideChar(CP_UTF8, 0, value, -1, nullptr, 0);
      if (n > 0) {
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, value, -1, wide.data(), n);
        // The length -1 made n include the terminator; cutting it off keeps a zero out of the
        // middle of the result.
        wide.resize(static_cast<size_t>(n - 1));
        out += wide;
      }
    }
    at = close + 1;
  }
  // With X set to "/opt", "%X%\bin" expands to 8 characters, so 9 are needed.
  const DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (destination != nullptr && size >= needed) {
    out.copy(destination, out.size());
    destination[out.size()] = L'\0';
  }
  return needed;
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

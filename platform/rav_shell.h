// The few shell and process calls a library entry and its registration make:
// the thread's locale (stored per thread; nothing else reads it here), the
// shell's association-changed notice (nothing listens here, the calls are
// only counted), environment expansion and the thread-attach switch.
#pragma once

#include "platform/rav_module.h"
#include "platform/rav_types.h"

using LCID = DWORD;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// LOCALE_USER_DEFAULT until a thread sets its own.
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;
void SHChangeNotify(LONG eventId, UINT flags, const void* item1, const void* item2);
// How many association-changed notices the process sent.
LONG RavPlatformAssociationNoticeCount();

// Replaces each "%NAME%" by the environment variable's value; a name that
// is not set stays as written.  Answers the characters of the result with
// its terminator; when size is too small (or destination null) nothing is
// written beyond size and the needed count is answered all the same.
DWORD ExpandEnvironmentStringsW(const wchar_t* source, wchar_t* destination, DWORD size);

BOOL DisableThreadLibraryCalls(HMODULE module);

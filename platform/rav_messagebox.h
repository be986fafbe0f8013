// Message boxes.  Linux has no desktop to show them on: a replaceable hook
// answers them.  The default hook writes the text as one line to the
// standard error stream and answers No to yes/no questions, OK otherwise.
#pragma once

#include "platform/rav_types.h"

constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_OKCANCEL = 0x00000001u;
constexpr UINT MB_YESNOCANCEL = 0x00000003u;
constexpr UINT MB_YESNO = 0x00000004u;
constexpr UINT MB_ICONERROR = 0x00000010u;
constexpr UINT MB_ICONQUESTION = 0x00000020u;
constexpr UINT MB_ICONWARNING = 0x00000030u;
constexpr UINT MB_ICONINFORMATION = 0x00000040u;
constexpr UINT MB_TYPEMASK = 0x0000000Fu;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using RavPlatformMessageBoxHook = int (*)(const char* text, UINT style);

// Installs a hook (null restores the default); answers the previous one.
RavPlatformMessageBoxHook RavPlatformSetMessageBoxHook(RavPlatformMessageBoxHook hook);

// Shows a message box through the hook and answers its button.
int RavPlatformMessageBox(const char* text, UINT style);

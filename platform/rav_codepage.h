// Code pages in the shape of the Windows text-conversion calls, over iconv.
//
// The engine's ANSI code page (what CP_ACP stands for) is a process setting:
// UTF-8 (65001) by default, CP932 (Shift-JIS) selectable.  Wide text is
// wchar_t, which holds one UTF-32 code point here; text stored as UTF-16 in
// files and records goes through the explicit char16_t conversions.
//
// Conversion rules shared by every function below:
// - an input length of -1 means zero-terminated, and the terminator is
//   converted and counted too; 0 or below -1 fails (ERROR_INVALID_PARAMETER);
// - an output capacity of 0 asks for the size needed; a capacity too small
//   fails with ERROR_INSUFFICIENT_BUFFER and writes nothing;
// - an invalid or incomplete input sequence fails with
//   ERROR_NO_UNICODE_TRANSLATION (no replacement characters are made up);
// - towards a multi-byte code page, a character the page cannot hold is
//   replaced by the default character ('?' unless given) and reported through
//   usedDefaultChar; CP_UTF8 takes neither argument (ERROR_INVALID_PARAMETER
//   when one is given, as on Windows);
// - the answer is the number of units written (or needed), 0 on failure, with
//   the thread's last error set.
#pragma once

#include "platform/rav_error.h"
#include "platform/rav_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_SHIFT_JIS = 932;
constexpr UINT CP_WINDOWS_1252 = 1252;
constexpr UINT CP_US_ASCII = 20127;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

// The engine's ANSI code page.  The setter accepts CP_UTF8 and 932 and
// answers FALSE (nothing changed) for any other page.
UINT RavPlatformGetAnsiCodePage();
BOOL RavPlatformSetAnsiCodePage(UINT codePage);
UINT GetACP();
UINT GetOEMCP();

// True when the code page can be converted (932, 1252, 20127, 65001 and the
// ANSI aliases).
BOOL IsValidCodePage(UINT codePage);

// Lead byte of a double-byte character in the ANSI code page / in codePage.
// CP932: 0x81..0x9F and 0xE0..0xFC; UTF-8 and the single-byte pages have none.
BOOL IsDBCSLeadByte(BYTE value);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE value);

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int textBytes, wchar_t* wide,
                        int wideCapacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int wideCount, char* text, int textCapacity,
                        const char* defaultChar, BOOL* usedDefaultChar);

// The same conversions with UTF-16 on the wide side (surrogate pairs for
// characters above U+FFFF; an unpaired surrogate is an invalid sequence).
int RavPlatformMultiByteToUtf16(UINT codePage, DWORD flags, const char* text, int textBytes, char16_t* out,
                                int outCapacity);
int RavPlatformUtf16ToMultiByte(UINT codePage, DWORD flags, const char16_t* in, int inCount, char* text,
                                int textCapacity, const char* defaultChar, BOOL* usedDefaultChar);

// Between the two wide forms.
int RavPlatformUtf16ToWide(const char16_t* in, int inCount, wchar_t* out, int outCapacity);
int RavPlatformWideToUtf16(const wchar_t* in, int inCount, char16_t* out, int outCapacity);

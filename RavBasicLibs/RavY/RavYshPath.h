// Small helpers over path texts and the platform: trailing-separator
// removal, creation of a directory chain, file name and extension of a
// path, double-byte-aware lower-casing, the full path and size of a file,
// and the system family and shell version queries.
//
// Paths may use "\\" (the external form) or "/"; both separate components.
// Texts reach the file system through RavPlatformToPosixPath.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZString.h"
#include "platform/rav_types.h"

// A copy without one trailing "\\"; a three-character result whose second
// character is ':' and third "\\" or "/" is cut to its first two (C:\ gives
// C:).  A lone root separator stays.
RavZString RavYshRemoveBackslash(const char* path);
std::wstring RavYshRemoveBackslashW(const wchar_t* path);

// Creates the directory and every missing parent; true when the path is a
// directory afterwards (also when another process created it meanwhile).
// An empty or null path gives false.
bool RavYshCreateDirectoryTree(const char* path);
bool RavYshCreateDirectoryTreeW(const wchar_t* path);

// The last component of the path after RavYshRemoveBackslash; with strip,
// cut before its last "." unless there is none or it is the last character.
RavZString RavYshGetFileName(const char* path, bool stripExtension);
// The text after the last "." of the file name, with "." when withDot;
// empty when the name has no "." or ends with it.
RavZString RavYshGetExtension(const char* path, bool withDot);
// Pointer to the last component of the path inside the path.
const char* RavYshPathFindFileName(const char* path);
// ASCII letters to lower case in place, double-byte characters of the ANSI
// code page left alone; returns the text.
char* RavYshMakeLowerDBCS(char* text);
RavZString RavYshStringFromCString(const char* text);

// Full path of a path text (lexical, see GetFullPathNameA) into out; its
// length, or 0 (out unchanged) on failure.
int32_t RavYGetFullPathName(const RavZString& path, RavZString& out);
// Size of an open file; error receives the platform error.  0 on success,
// else -1.
int16_t RavYGetFileSize(HANDLE file, int64_t* size, DWORD* error);

// The platform family: always the NT family here.
bool RavYshIsWindowsNT();
// No shell libraries on this platform: 0.
uint32_t RavYshGetDllVersion(const char* dllName);
uint32_t RavYshGetShellVersion();

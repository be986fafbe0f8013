// Module loading over the dynamic loader, the running executable's path, and
// a sorted folder listing for plug-in searches.
#pragma once

#include <string>
#include <vector>

#include "platform/rav_types.h"

using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void (*)();

// Loads a shared object by path (null on failure).  The file handle and flags
// of the extended form are accepted and ignored.
HMODULE LoadLibraryExA(const char* path, HANDLE file, DWORD flags);
HMODULE LoadLibraryA(const char* path);
// The address of an exported symbol, or null.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The full path of the running executable when module is null (the path of
// the object holding the loaded module otherwise).  Answers the characters
// written without the terminator, 0 on failure; a path that does not fit is
// cut and terminated.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// Names of the entries of folder (ending in '/' or '\' or empty for the
// current folder) whose name matches pattern without regard to ASCII case
// ('*' any run, '?' one character; "*.*" matches every entry), sorted by name.
// "." and ".." are not listed.  False when the folder cannot be read.
bool RavPlatformListFolder(const std::string& folder, const std::string& pattern, std::vector<std::string>* names);

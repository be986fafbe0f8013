// Path texts between the engine's forms and the POSIX file system.
//
// The engine hands paths to the file system in its external form ("\\"
// separators) or in the marked UTF-16 form (first byte 0x01, see the
// foundation's marked-text conversions).  Every file-system call of the
// engine goes through RavPlatformToPosixPath first.  Linux names that
// contain a backslash cannot be reached through these paths.
#pragma once

#include <cstddef>
#include <string>

#include "platform/rav_types.h"

// The platform's path limit in bytes, terminator included.
constexpr size_t RAV_PLATFORM_PATH_LIMIT = 4096;

// POSIX form of a path text: "\\" becomes "/" (the trail byte of a
// double-byte character of the ANSI code page is kept), a marked text is
// decoded to UTF-8.  False (out emptied) for a null text or a malformed
// marked body; an empty text gives an empty path and true.
bool RavPlatformToPosixPath(const char* path, std::string* out);

// Lexical absolute form of an 8-bit path: relative texts are joined to the
// current directory, both "/" and "\\" separate components, "." and ".."
// fold by text (".." at the root stays at the root), and the result uses
// "/" only ("/" for the root); a trailing separator is kept.  False for an
// empty text, a failing current directory, or a result of
// RAV_PLATFORM_PATH_LIMIT bytes or more.
bool RavPlatformLexicalFullPath(const std::string& path, std::string* out);

// Wide form of GetFullPathNameA (rav_file.h), with its length convention
// counted in wide characters.
DWORD GetFullPathNameW(const wchar_t* path, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart);

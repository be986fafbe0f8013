// Conversions of engine strings between ANSI text, UTF-16 and the marked
// form, the comparison of paths in any form and the folder-separator rule.
// Every conversion answers 0, or -1 and leaves its output string unchanged.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"

// UTF-16 to ANSI text (code page -1) or another page; null or empty empties.
int16_t RavZStringFromWide(RavZString& string, const unsigned short* units, bool strict, int codePage);
// Body-only marked form (no lead mark); null empties the string.
int16_t RavZWideToMarkedBody(RavZString& string, const unsigned short* units);
// Lead mark and body.
int16_t RavZWideToMarkedText(RavZString& string, const unsigned short* units);
// Text of a code page to the body-only marked form.
int16_t RavZTextToMarkedText(RavZString& string, const char* text, int codePage);
// Body-only marked form to text of a code page.
int16_t RavZMarkedTextToText(RavZString& string, const char* body, bool strict, int codePage);
// Case-insensitive (ASCII) comparison of two texts in their marked forms;
// INT32_MAX when either is null.
int RavZCompareConvertedTexts(const char* a, const char* b);
// The text with a backslash appended when it does not end in one (or "/");
// a marked text keeps its lead mark.
RavZString RavZAppendFolderSeparator(const char* text);

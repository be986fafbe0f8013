// The foundation's process-wide diagnostics: a ring of the last 4096 trace
// texts, the debug log file "RavZDebugLog.txt" (written only by failed
// assertions unless a caller writes to it), the assertion registry that
// records every failing place once, the debug stop and a 4096-byte scratch
// block.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZDebugAssert.h"

// Formats a trace text and keeps it in the ring (the oldest is overwritten).
void RavZDebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RavZDebugTraceV(const char* format, va_list args);

// Formats a text (cut at 32,767 characters) and hands it to the output hook,
// or without one to RavZDebugLogWrite.
void RavZDebugLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RavZDebugLogPrintfV(const char* format, va_list args);

// Appends a text to the log file (opened on demand, made with mode 0600; a
// link, a file of another user's or a file of several names at the log's
// path is never written into, and the text is then dropped); a text equal
// to the previous one is written as "." and counted, the count "(x%d)"
// goes before the next different text.
void RavZDebugLogWrite(const char* text);
void RavZDebugLogOpen();
// Closes and reopens the file when something was written since it opened.
void RavZDebugLogFlush();
// Writes the close line and closes the file.
void RavZDebugLogClose();

// Host settings.  The log resolves against the log folder when one is set,
// else against the current directory.  Setting a folder closes an open log
// so that the next text goes to the new place; null clears it.
using RavZDebugOutputHookFunc = void (*)(const char* text);
using RavZDebugAssertCallbackFunc = int (*)(const char* file, int32_t line, const char* message);
void RavZDebugSetOutputHook(RavZDebugOutputHookFunc hook);
void RavZDebugSetAssertCallback(RavZDebugAssertCallbackFunc callback);
// 0, or -1 when the folder and file name do not fit the 512-byte path.
int RavZDebugLogSetFolder(const char* folder);
// Copies the full path of the log file (resolved now when the log was not
// opened yet) into out; answers its length, or -1 when it does not fit or
// cannot be resolved (out then holds the empty text).
int RavZDebugLogGetPath(char* out, size_t size);

// Key of a failing place: low 32 bits H(file, a-z upper-cased) XOR line,
// high 32 bits H(message).
uint64_t RavZDebugAssertKey(const char* file, int32_t line, const char* message);
// Number of places recorded so far.
int32_t RavZDebugAssertGetCount();

// The debug stop: counts the call and returns to its caller, which then
// releases its locks and returns its failure.
void RavZDebugBreak();
int64_t RavZDebugBreakCount();

// The scratch block for sizes up to 4096 while it is free, else a heap block.
void* RavZDebugAllocScratch(size_t size);
void RavZDebugFreeScratch(void* block);

// XOR of the block's whole 32-bit words (a shorter tail is ignored).
uint32_t RavZXorWords(const void* block, size_t length);

// Test access to the trace ring: the record at index (null outside the ring
// or before the first trace) and the index written next.
const char* RavZDebugTraceGetAt(int32_t index);
int32_t RavZDebugTraceGetIndex();

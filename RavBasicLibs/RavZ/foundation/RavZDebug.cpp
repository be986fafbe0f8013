/*
 * Keeps diagnostic output in a memory ring of trace texts, an appended log file and a registry of
 * failed assertion places. A failed assertion is registered, logged, offered to an installed
 * callback and, unless that ends it, counted as a break. Each area has its own lock, and the
 * helpers ending in Locked expect the log lock to be held already. Assertions take the registry
 * lock first and the log lock inside it, so code holding the log lock must not assert. A lendable
 * scratch block and a word checksum stand apart from this.
 */
#include "RavZ/foundation/RavZDebug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDebugAssertLogElem.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStringEx2.h"

namespace {

const char kRavZDebugSource[] = "RavZDebug";
constexpr size_t kFormatSize = 32768;
constexpr int32_t kRingSize = 4096;
constexpr size_t kPathSize = 512;
constexpr size_t kPreviousSize = 1024;
const char kLogName[] = "RavZDebugLog.txt";

// Trace ring.
RavZSemaphoreXSpin g_traceLock;
RavZBuffer<RavZStringEx2>* g_ring = nullptr;
bool g_ringTried = false;
int32_t g_ringIndex = 0;

// Log file.
RavZSemaphoreXSpin g_logLock;
FILE* g_logFile = nullptr;
char g_logPath[kPathSize] = "";
char g_logFolder[kPathSize] = "";
// True when the open file has received text since it was last opened; FlushLocked does nothing
// without it.
bool g_written = false;
time_t g_openedAt = 0;
// Holds at most 1023 characters of the last text, so a longer text never compares equal and is
// written out in full each time.
char g_previous[kPreviousSize] = "";
int32_t g_repeats = 0;
std::atomic<RavZDebugOutputHookFunc> g_outputHook{nullptr};

// Assertion registry.
RavZSemaphoreXSpin g_assertLock;
RavZDebugAssertList* g_assertList = nullptr;
std::atomic<RavZDebugAssertCallbackFunc> g_assertCallback{nullptr};

std::atomic<int64_t> g_breakCount{0};

// Scratch block.
RavZSemaphoreXSpin g_scratchLock;
alignas(32) unsigned char g_scratchArea[4128];
bool g_scratchInUse = false;
void* const g_scratch = g_scratchArea;

// Needs an open g_logFile and the log lock; it checks neither.
void WriteStamp(const char* what) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  std::fprintf(g_logFile, "--- %s Debug File %04d/%02d/%02d %02d:%02d:%02d ---\n", what, t.tm_year + 1900,
               t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Full path of the log: the log folder when set, else the current directory.
// The path stays as it was when the result does not fit.
void ResolvePath() {
  char dir[kPathSize];
  if (g_logFolder[0]) {
    std::snprintf(dir, sizeof dir, "%s", g_logFolder);
  } else if (!getcwd(dir, sizeof dir)) {
    return;
  }
  char path[kPathSize];
  const size_t len = std::strlen(dir);
  // A folder such as "/tmp/" already ends in a slash and gets no second one.
  const char* sep = (len > 0 && dir[len - 1] == '/') ? "" : "/";
  const int n = std::snprintf(path, sizeof path, "%s%s%s", dir, sep, kLogName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  std::memcpy(g_logPath, path, static_cast<size_t>(n) + 1);
}

// Opens the log for appending, made when missing (mode 0600).  The log has
// a fixed name in the temporary folder, which others may write: a link
// planted there (to a file of this user's, or past the folder), a file of
// another user's, or a second name of a file of this user's is never
// written into (the log then stays closed).
FILE* OpenLogFile(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The checks look at the opened descriptor, not the path, so they describe the very file that
  // will be written even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "a");
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  if (f == nullptr) ::close(fd);
  return f;
}

// Called with the log lock held.
void OpenLocked() {
  if (g_logFile) return;
  // Resolved at each opening, so without a log folder the file follows the current directory.
  // FlushLocked reopens the stored path instead and stays with the same name.
  ResolvePath();
  if (!g_logPath[0]) return;
  g_logFile = OpenLogFile(g_logPath);
  if (!g_logFile) return;
  WriteStamp("Open");
  g_written = true;
  g_openedAt = time(nullptr);
}

void FlushLocked() {
  if (!g_logFile || !g_written) return;
  // Closing pushes the buffered text out, and reopening continues the log without Open or Close
  // stamps. If reopening fails, g_logFile is null and the next write tries OpenLocked again.
  std::fclose(g_logFile);
  g_logFile = OpenLogFile(g_logPath);
  g_written = false;
  g_openedAt = time(nullptr);
}

void CloseLocked() {
  if (!g_logFile) return;
  WriteStamp("Close");
  std::fclose(g_logFile);
  g_logFile = nullptr;
  g_written = false;
}

// H(text): every character, as a signed byte widened to 32 bits, XORed in
// after a left shift that runs 0, 1, ..., 24 and starts again.
uint32_t PlaceHash(const char* text, bool foldFile) {
  if (!text) return 0;
  uint32_t h = 0;
  int s = 0;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (foldFile && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    // "AB" gives 0x41 ^ (0x42 << 1) = 0xC5; the shift makes the order of characters count.
    h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) << s;
    s = (s == 24) ? 0 : s + 1;
  }
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// Trace ring

void RavZDebugTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  RavZDebugTraceV(format, args);
  va_end(args);
}

void RavZDebugTraceV(const char* format, va_list args) {
  RavZSemaphoreXSpinCountedLock guard(&g_traceLock, 271, kRavZDebugSource);
  char* text = static_cast<char*>(std::malloc(kFormatSize));
  if (!text) return;
  std::vsnprintf(text, kFormatSize, format ? format : "", args);
  if (!g_ring && !g_ringTried) {
    // Set before the attempt: if the buffer object itself cannot be made, no later trace tries
    // again, whereas a failed slot allocation clears the flag below.
    g_ringTried = true;
    g_ring = new (std::nothrow) RavZBuffer<RavZStringEx2>();
    if (g_ring && !g_ring->AllocWithRetry(kRingSize, true, -1)) {
      delete g_ring;
      g_ring = nullptr;
      g_ringTried = false;  // try again on the next trace
    }
  }
  const int32_t capacity = g_ring ? g_ring->GetValidCount() : 0;
  if (capacity >= 1) {
    // The wrap happens at the next trace, not after the write. With 4096 slots,
    // RavZDebugTraceGetIndex answers 4096 once the last slot is filled, and the following trace
    // overwrites slot 0.
    if (g_ringIndex >= capacity) g_ringIndex = 0;
    g_ring->GetAt(g_ringIndex)->SetText(text, static_cast<int>(std::strlen(text)));
    ++g_ringIndex;
  }
  std::free(text);
}

const char* RavZDebugTraceGetAt(int32_t index) {
  RavZSemaphoreXSpinCountedLock guard(&g_traceLock, __LINE__, kRavZDebugSource);
  // The index is a slot position, not an age. Before the ring exists there is nothing to return
  // but null.
  if (!g_ring || index < 0 || index >= g_ring->GetValidCount()) return nullptr;
  return *g_ring->GetAt(index);
}

int32_t RavZDebugTraceGetIndex() {
  RavZSemaphoreXSpinCountedLock guard(&g_traceLock, __LINE__, kRavZDebugSource);
  return g_ringIndex;
}

// ---------------------------------------------------------------------------
// Log file

void RavZDebugLogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  RavZDebugLogPrintfV(format, args);
  va_end(args);
}

void RavZDebugLogPrintfV(const char* format, va_list args) {
  char* text = static_cast<char*>(std::malloc(kFormatSize));
  if (!text) return;
  std::vsnprintf(text, kFormatSize, format ? format : "", args);
  // An installed hook replaces the log file rather than adding to it. Either way the text is cut
  // at 32767 characters and freed on return, so a hook must copy what it wants to keep.
  RavZDebugOutputHookFunc hook = g_outputHook.load();
  if (hook)
    hook(text);
  else
    RavZDebugLogWrite(text);
  std::free(text);
}

void RavZDebugLogWrite(const char* text) {
  bool flush = false;
  {
    RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
    // Opening comes before the text test, so even a null or empty text opens the log.
    OpenLocked();
    if (!g_logFile || !text || !*text) return;
    if (std::strcmp(text, g_previous) == 0) {
      // The same text three times is written once and followed by two dots; the next different
      // text first closes the run with "(x3)".
      std::fputs(".", g_logFile);
      ++g_repeats;
    } else {
      if (g_repeats > 0) {
        std::fprintf(g_logFile, "(x%d)\n", g_repeats + 1);
        g_repeats = 0;
      }
      std::fputs(text, g_logFile);
      std::snprintf(g_previous, sizeof g_previous, "%s", text);
    }
    g_written = true;
    // Counted from the last opening or flush and tested only on a write, so an idle log is not
    // flushed by time.
    flush = time(nullptr) - g_openedAt > 10;
  }
  // RavZDebugLogFlush takes the log lock itself, so it is called after the guard above has ended.
  if (flush) RavZDebugLogFlush();
}

void RavZDebugLogOpen() {
  RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
  OpenLocked();
}

void RavZDebugLogFlush() {
  RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
  FlushLocked();
}

void RavZDebugLogClose() {
  RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
  CloseLocked();
}

void RavZDebugSetOutputHook(RavZDebugOutputHookFunc hook) { g_outputHook.store(hook); }

void RavZDebugSetAssertCallback(RavZDebugAssertCallbackFunc callback) { g_assertCallback.store(callback); }

int RavZDebugLogSetFolder(const char* folder) {
  RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
  const size_t n = folder ? std::strlen(folder) : 0;
  // Leaves room for a slash and the name with its terminator: up to 494 characters fit in the
  // 512-byte path. Testing before CloseLocked lets a refused folder leave the current log open.
  if (n + 1 + sizeof kLogName > kPathSize) return -1;
  // Closed while the old path still applies, so the Close stamp ends the old file; the next write
  // opens one in the new folder.
  CloseLocked();
  if (n)
    std::memcpy(g_logFolder, folder, n + 1);
  else
    g_logFolder[0] = '\0';
  g_logPath[0] = '\0';
  return 0;
}

int RavZDebugLogGetPath(char* out, size_t size) {
  if (!out || size == 0) return -1;
  RavZSemaphoreXSpinLock guard(&g_logLock, __LINE__, kRavZDebugSource);
  if (!g_logPath[0]) ResolvePath();
  const size_t n = std::strlen(g_logPath);
  // The buffer needs room for the terminator too, so size must exceed the length returned.
  if (n == 0 || n >= size) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, g_logPath, n + 1);
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Assertions

uint64_t RavZDebugAssertKey(const char* file, int32_t line, const char* message) {
  const uint32_t low = PlaceHash(file, true) ^ static_cast<uint32_t>(line);
  const uint32_t high = PlaceHash(message, false);
  return (static_cast<uint64_t>(high) << 32) | low;
}

void RavZDebugAssert(int32_t condition, const char* file, int32_t line, const char* message, uint8_t quiet) {
  if (condition) return;
  // Held until the function returns, callback included, so a failing assertion on another thread
  // waits for the answer.
  RavZSemaphoreXSpinCountedLock guard(&g_assertLock, 293, kRavZDebugSource);
  const uint64_t key = RavZDebugAssertKey(file, line, message);
  RavZDebugAssertLogElem* place = nullptr;
  if (!g_assertList) g_assertList = new (std::nothrow) RavZDebugAssertList();
  if (g_assertList) {
    place = g_assertList->FindElement(key);
    if (!place) {
      place = new (std::nothrow) RavZDebugAssertLogElem(file, line, key, message);
      // A nonzero result means the list did not take the element, so it is deleted here. With
      // place null the callback is skipped and the failure goes straight to the break.
      if (place && g_assertList->Add(place) != 0) {
        delete place;
        place = nullptr;
      }
    }
  }
  // A quiet failure is registered and counted by RavZDebugAssertGetCount, but it is neither logged
  // nor passed to the callback.
  if (quiet) return;
  RavZDebugLogPrintf("%s(%d) : Assert Failed.\n", file ? file : "", line);
  if (message) RavZDebugLogPrintf("%s\n", message);
  RavZDebugAssertCallbackFunc callback = g_assertCallback.load();
  if (callback && place) {
    // A silenced place has still been logged above; only the callback and the break are left out.
    if (!place->m_report) return;
    // Gets the lines above out of the stream buffer before the callback, which may take long or
    // end the process.
    RavZDebugLogFlush();
    const int answer = callback(file, line, message);
    // Answer 2 silences this place from now on, 0 goes on to the break, and other values just
    // return.
    if (answer == 2) place->m_report = 0;
    if (answer != 0) return;
  }
  RavZDebugLogClose();
  RavZDebugBreak();
}

int32_t RavZDebugAssertGetCount() {
  RavZSemaphoreXSpinCountedLock guard(&g_assertLock, __LINE__, kRavZDebugSource);
  return g_assertList ? g_assertList->m_count : 0;
}

// Only counts; execution continues after the failed assertion.
void RavZDebugBreak() { g_breakCount.fetch_add(1); }

int64_t RavZDebugBreakCount() { return g_breakCount.load(); }

// ---------------------------------------------------------------------------
// Scratch block and checksum

void* RavZDebugAllocScratch(size_t size) {
  RavZSemaphoreXSpinLock guard(&g_scratchLock, __LINE__, kRavZDebugSource);
  // The static block serves one borrower at a time; a second or larger request goes to the heap.
  // Size 0 becomes 1 because malloc(0) may return null.
  if (g_scratchInUse || size > 4096) return std::malloc(size ? size : 1);
  g_scratchInUse = true;
  return g_scratch;
}

void RavZDebugFreeScratch(void* block) {
  RavZSemaphoreXSpinLock guard(&g_scratchLock, __LINE__, kRavZDebugSource);
  // Blocks must come back through here, since passing the static one to free would be invalid.
  if (block == g_scratch)
    g_scratchInUse = false;
  else
    std::free(block);
}

uint32_t RavZXorWords(const void* block, size_t length) {
  if (!block) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(block);
  uint32_t x = 0;
  // Only whole words count: with length 7 the last three bytes are ignored. The copy through
  // memcpy allows an unaligned block.
  for (size_t i = 0; i + 4 <= length; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, sizeof w);
    x ^= w;
  }
  return x;
}

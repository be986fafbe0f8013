/*
 * Keeps a NUL-terminated text either in a buffer inside the object or in a malloc block, with
 * m_text pointing at whichever is current. Most changes build the new text aside with Prepare and
 * install it with Commit, which holds the previous heap block in m_retired for a while, so a
 * pointer given out earlier outlives one replacement. Public methods take the spin lock and then
 * call the Unlocked helpers, which rely on the caller holding it. No length is stored: it is
 * measured up to the first NUL each time.
 */
#include "RavZ/foundation/RavZString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rav_string.h"

namespace {

const char kRavZStringSource[] = "RavZString";

size_t SafeLength(const char* text) { return text ? std::strlen(text) : 0; }

size_t NonNegative(int n) { return n < 0 ? 0 : static_cast<size_t>(n); }

}  // namespace

// A macro, so that __LINE__ is the line of the method taking the lock. The guard is a local object
// and covers the rest of the enclosing scope.
#define RAVZ_STRING_LOCK(record) RavZSemaphoreXSpinLock guard_(record, __LINE__, kRavZStringSource)

// ---------------------------------------------------------------------------
// Storage

char* RavZString::Prepare(size_t n, char* tmp) {
  // One byte more than n is needed for the terminator. The caller's tmp serves short texts, so
  // m_inline stays untouched until Commit; a long text can give null.
  if (n + 1 <= kInlineSize) return tmp;
  return static_cast<char*>(std::malloc(n + 1));
}

// Takes over a malloc block as storage, or copies tmp into the inline buffer. With heap texts A, B
// and C stored in turn, storing B retires A, and storing C frees A and retires B. Going back to an
// inline text also retires the heap block, which then stays until another heap block is retired or
// the string is destroyed.
void RavZString::Commit(char* storage, char* tmp, size_t n) {
  // Retire the current heap block (freeing the one retired before); a text
  // in the inline buffer retires nothing.
  char* current = m_text == m_inline ? nullptr : m_text;
  if (current != nullptr && current != m_retired) {
    std::free(m_retired);
    m_retired = current;
  }
  if (storage == tmp) {
    std::memcpy(m_inline, tmp, n + 1);
    m_text = m_inline;
  } else {
    m_text = storage;
  }
}

// Joins two pieces into a new text. When malloc fails it answers false and the string keeps its
// old text.
bool RavZString::StoreUnlocked(const char* a, size_t na, const char* b, size_t nb) {
  char tmp[kInlineSize];
  const size_t n = na + nb;
  char* dst = Prepare(n, tmp);
  if (!dst) return false;
  // The sources are read before anything is freed, so they may point into
  // this string's current or retired text.
  if (na) std::memcpy(dst, a, na);
  // A piece of length 0 may come with a null pointer, as Empty passes it, and memcpy must not be
  // given one.
  if (nb) std::memcpy(dst + na, b, nb);
  dst[n] = '\0';
  Commit(dst, tmp, n);
  return true;
}

void RavZString::AppendUnlocked(const char* b, size_t nb) {
  const size_t old = std::strlen(m_text);
  // The place of the text is tested by pointer, not by length, since a short text can sit in a
  // heap block after TrimRight or GetBufferSetLength. A heap text is rebuilt in new storage even
  // for one more character.
  if (m_text == m_inline && old + nb + 1 <= kInlineSize) {
    std::memmove(m_inline + old, b, nb);  // b may be this very text
    m_inline[old + nb] = '\0';
    return;
  }
  StoreUnlocked(m_text, old, b, nb);
}

size_t RavZString::LengthUnlocked() const { return std::strlen(m_text); }

// ---------------------------------------------------------------------------
// Construction

RavZString::RavZString() : m_text(m_inline), m_retired(nullptr) { m_inline[0] = '\0'; }

RavZString::RavZString(const RavZString& other) : RavZString() {
  // Just the source is locked: the new object is not yet known to any other thread.
  RAVZ_STRING_LOCK(&other.m_lock);
  StoreUnlocked(other.m_text, other.LengthUnlocked(), nullptr, 0);
}

RavZString::RavZString(const RavZString* other) : RavZString() {
  if (!other) return;
  RAVZ_STRING_LOCK(&other->m_lock);
  StoreUnlocked(other->m_text, other->LengthUnlocked(), nullptr, 0);
}

RavZString::RavZString(const char* text) : RavZString() {
  if (text) StoreUnlocked(text, std::strlen(text), nullptr, 0);
}

RavZString::RavZString(const char* text, int maxLength) : RavZString() {
  if (text) StoreUnlocked(text, strnlen(text, NonNegative(maxLength)), nullptr, 0);
}

RavZString::RavZString(char ch, int count) : RavZString() {
  const size_t n = NonNegative(count);
  char tmp[kInlineSize];
  char* dst = Prepare(n, tmp);
  if (!dst) return;
  std::memset(dst, ch, n);
  dst[n] = '\0';
  Commit(dst, tmp, n);
}

RavZString::RavZString(uint8_t digit) : RavZString() {
  // Digit 11 gives "B"; a value of 16 or more leaves the string empty.
  if (digit < 16) {
    m_inline[0] = "0123456789ABCDEF"[digit];
    m_inline[1] = '\0';
  }
}

// Copying a and appending b are two steps with separate locks, so a is no longer locked while b is
// read.
RavZString::RavZString(const RavZString& a, const RavZString& b) : RavZString(a) { *this += b; }

RavZString::RavZString(const RavZString& a, const char* b) : RavZString(a) { *this += b; }

RavZString::RavZString(const char* a, const RavZString& b) : RavZString(a) { *this += b; }

RavZString::~RavZString() {
  RAVZ_STRING_LOCK(&m_lock);
  // m_retired and m_text are different blocks, because Commit retires a block only as m_text moves
  // on. Pointers given out earlier end here.
  std::free(m_retired);
  m_retired = nullptr;
  if (m_text != m_inline) std::free(m_text);
  m_text = m_inline;
  m_inline[0] = '\0';
}

// ---------------------------------------------------------------------------
// Reading

int RavZString::GetLength() const {
  RAVZ_STRING_LOCK(&m_lock);
  return static_cast<int>(LengthUnlocked());
}

bool RavZString::IsEmpty() const {
  RAVZ_STRING_LOCK(&m_lock);
  return m_text[0] == '\0';
}

RavZString::operator const char*() const {
  RAVZ_STRING_LOCK(&m_lock);
  // The pointer is used after the lock is released. A heap text stays readable through one
  // replacement; an inline text is overwritten in place by the next change.
  return m_text;
}

int RavZString::Compare(const char* text) const {
  RAVZ_STRING_LOCK(&m_lock);
  int c = std::strcmp(m_text, text ? text : "");
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int RavZString::CompareNoCase(const char* text) const {
  RAVZ_STRING_LOCK(&m_lock);
  return _stricmp(m_text, text ? text : "");
}

// ---------------------------------------------------------------------------
// Changing

RavZString& RavZString::operator=(const RavZString& other) {
  if (&other == this) return *this;
  RavZSemaphoreXSpinPairLock guard(&m_lock, &other.m_lock, __LINE__, kRavZStringSource);
  StoreUnlocked(other.m_text, other.LengthUnlocked(), nullptr, 0);
  return *this;
}

RavZString& RavZString::operator=(const char* text) {
  RAVZ_STRING_LOCK(&m_lock);
  // The string's own text needs no copy. A pointer further into it is fine too, and null empties
  // the string.
  if (text == m_text) return *this;
  StoreUnlocked(text, SafeLength(text), nullptr, 0);
  return *this;
}

// Makes room for n characters and fills what text does not cover with zeros: "abc" with n = 8
// copies 3 bytes and clears 6, terminator included. GetLength still answers 3.
void RavZString::SetLengthCopy(const char* text, unsigned n) {
  RAVZ_STRING_LOCK(&m_lock);
  char tmp[kInlineSize];
  char* dst = Prepare(n, tmp);
  if (!dst) return;
  const size_t have = text ? strnlen(text, n) : 0;
  if (have) std::memcpy(dst, text, have);
  std::memset(dst + have, 0, n - have + 1);
  Commit(dst, tmp, n);
}

void RavZString::SetPascal(const unsigned char* lengthPrefixed) {
  RAVZ_STRING_LOCK(&m_lock);
  if (!lengthPrefixed) {
    StoreUnlocked(nullptr, 0, nullptr, 0);
    return;
  }
  // The first byte is the length, so at most 255 characters follow: 3, 'a', 'b', 'c' gives "abc".
  // A NUL among them ends the text early for later calls.
  StoreUnlocked(reinterpret_cast<const char*>(lengthPrefixed + 1), lengthPrefixed[0], nullptr, 0);
}

void RavZString::Empty() {
  RAVZ_STRING_LOCK(&m_lock);
  StoreUnlocked(nullptr, 0, nullptr, 0);
}

RavZString& RavZString::operator+=(const RavZString& other) {
  RavZSemaphoreXSpinPairLock guard(&m_lock, &other.m_lock, __LINE__, kRavZStringSource);
  AppendUnlocked(other.m_text, other.LengthUnlocked());
  return *this;
}

RavZString& RavZString::operator+=(const char* text) {
  RAVZ_STRING_LOCK(&m_lock);
  if (text) AppendUnlocked(text, std::strlen(text));
  return *this;
}

RavZString& RavZString::operator+=(char ch) {
  RAVZ_STRING_LOCK(&m_lock);
  AppendUnlocked(&ch, 1);
  return *this;
}

// Changes ASCII letters in place; other bytes, such as those of UTF-8 sequences, stay as they are.
// Pointers already given out see the change.
void RavZString::MakeLower() {
  RAVZ_STRING_LOCK(&m_lock);
  for (char* p = m_text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
}

void RavZString::MakeUpper() {
  RAVZ_STRING_LOCK(&m_lock);
  for (char* p = m_text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
}

void RavZString::TrimLeft() {
  RAVZ_STRING_LOCK(&m_lock);
  const char* p = m_text;
  while (*p == ' ' || *p == '\t') ++p;
  if (p == m_text) return;
  // The start of the text moves, so it is stored anew; StoreUnlocked allows p to point into the
  // current text.
  StoreUnlocked(p, std::strlen(p), nullptr, 0);
}

void RavZString::TrimRight() {
  RAVZ_STRING_LOCK(&m_lock);
  size_t n = LengthUnlocked();
  while (n > 0 && (m_text[n - 1] == ' ' || m_text[n - 1] == '\t')) --n;
  m_text[n] = '\0';
}

void RavZString::Trim() {
  // The right side goes first, so that TrimLeft does not copy blanks about to be dropped; a text
  // of blanks is already empty by then.
  TrimRight();
  TrimLeft();
}

void RavZString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void RavZString::FormatV(const char* format, va_list args) {
  // The text is measured and formatted into storage of its exact size before
  // the string changes, so arguments may point into this string's own text.
  char tmp[kInlineSize];
  va_list again;
  // The first vsnprintf uses up args, so the second pass over a long text needs its own copy,
  // ended on every path.
  va_copy(again, args);
  const int n = std::vsnprintf(tmp, sizeof tmp, format ? format : "", args);
  RAVZ_STRING_LOCK(&m_lock);
  if (n < 0) {
    va_end(again);
    StoreUnlocked(nullptr, 0, nullptr, 0);
    return;
  }
  const size_t len = static_cast<size_t>(n);
  if (len + 1 <= kInlineSize) {
    va_end(again);
    Commit(tmp, tmp, len);
    return;
  }
  char* block = static_cast<char*>(std::malloc(len + 1));
  // A null format was measured as "" and took the short path, so format is not null here. If
  // malloc failed, the old text stays.
  if (block) std::vsnprintf(block, len + 1, format, again);
  va_end(again);
  if (block) Commit(block, tmp, len);
}

// Gives a writable buffer of n characters plus terminator, keeping the old text as far as it fits
// and clearing the rest: "abcdef" with n = 3 becomes "abc". The caller writes without the lock and
// must stay within n. Null means no memory, with the string unchanged.
char* RavZString::GetBufferSetLength(unsigned n) {
  RAVZ_STRING_LOCK(&m_lock);
  const size_t old = LengthUnlocked();
  if (m_text == m_inline && static_cast<size_t>(n) + 1 <= kInlineSize) {
    if (n > old) std::memset(m_inline + old, 0, n - old);
    m_inline[n] = '\0';
    return m_inline;
  }
  char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!block) return nullptr;
  const size_t keep = old < n ? old : n;
  std::memcpy(block, m_text, keep);
  std::memset(block + keep, 0, n - keep + 1);
  // Serves only as an address that differs from block, so Commit takes the heap branch.
  char tmp[1];
  Commit(block, tmp, n);
  return block;
}

// ---------------------------------------------------------------------------
// Extracting

RavZString RavZString::Left(int n) const {
  RavZString r;
  RAVZ_STRING_LOCK(&m_lock);
  const size_t len = LengthUnlocked();
  size_t k = NonNegative(n);
  if (k > len) k = len;
  r.StoreUnlocked(m_text, k, nullptr, 0);
  return r;
}

RavZString RavZString::Right(int n) const {
  RavZString r;
  RAVZ_STRING_LOCK(&m_lock);
  const size_t len = LengthUnlocked();
  size_t k = NonNegative(n);
  if (k > len) k = len;
  // For "abcdef" and n = 2 the copy starts at 6 - 2 = 4 and gives "ef". A negative n gives an
  // empty string, a large one the whole text.
  r.StoreUnlocked(m_text + len - k, k, nullptr, 0);
  return r;
}

RavZString RavZString::Mid(int start) const {
  RavZString r;
  RAVZ_STRING_LOCK(&m_lock);
  const size_t len = LengthUnlocked();
  const size_t s = NonNegative(start);
  if (s < len) r.StoreUnlocked(m_text + s, len - s, nullptr, 0);
  return r;
}

RavZString RavZString::MidCount(int start, int count) const {
  RavZString r;
  RAVZ_STRING_LOCK(&m_lock);
  const size_t len = LengthUnlocked();
  const size_t s = NonNegative(start);
  if (s < len) {
    size_t k = NonNegative(count);
    // Comparing with len - s avoids a sum that could overflow: "abcdef" from 4 with count 10 is
    // cut to 2 characters.
    if (k > len - s) k = len - s;
    r.StoreUnlocked(m_text + s, k, nullptr, 0);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Searching

int RavZString::Find(const char* text, int start) const {
  if (!text || !*text) return -1;
  RAVZ_STRING_LOCK(&m_lock);
  const size_t len = LengthUnlocked();
  const size_t s = NonNegative(start);
  // s > len is tested first, since len - s would otherwise wrap around.
  if (s > len || std::strlen(text) > len - s) return -1;
  const char* hit = std::strstr(m_text + s, text);
  // The index counts from the start of the text, not from start: "bc" in "abcabc" searched from 2
  // is found at 4.
  return hit ? static_cast<int>(hit - m_text) : -1;
}

int RavZString::Find(char ch) const {
  const char text[2] = {ch, '\0'};
  return Find(text, 0);
}

int RavZString::ReverseFind(char ch) const {
  // strrchr would find the terminator and answer the length.
  if (ch == '\0') return -1;
  RAVZ_STRING_LOCK(&m_lock);
  const char* hit = std::strrchr(m_text, ch);
  return hit ? static_cast<int>(hit - m_text) : -1;
}

int RavZString::FindOneOf(const char* set) const {
  if (!set) return -1;
  RAVZ_STRING_LOCK(&m_lock);
  const char* hit = std::strpbrk(m_text, set);
  return hit ? static_cast<int>(hit - m_text) : -1;
}

// ---------------------------------------------------------------------------
// Free operators and functions

RavZString operator+(const RavZString& a, const RavZString& b) { return RavZString(a, b); }
RavZString operator+(const RavZString& a, const char* b) { return RavZString(a, b); }
RavZString operator+(const char* a, const RavZString& b) { return RavZString(a, b); }

// Each string's lock is held only while its text pointer is read.
bool operator==(const RavZString& a, const RavZString& b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
bool operator==(const RavZString& a, const char* b) {
  // A null pointer compares equal to an empty string.
  return std::strcmp(static_cast<const char*>(a), b ? b : "") == 0;
}
bool operator==(const char* a, const RavZString& b) { return b == a; }
bool operator!=(const RavZString& a, const RavZString& b) { return !(a == b); }
bool operator!=(const RavZString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const RavZString& b) { return !(b == a); }

int RavZStringNCompareNoCase(const char* a, const char* b, int n) {
  return _strnicmp(a ? a : "", b ? b : "", NonNegative(n));
}

// Answers 0 for a match, as strcmp does, not true. "ABCdef" with prefix "abc" gives 0 and length
// 3; a null or empty prefix matches any text. The length is set even without a match.
int RavZStringStartsWithNoCase(const char* text, const char* prefix, int* prefixLength) {
  const size_t n = SafeLength(prefix);
  if (prefixLength) *prefixLength = static_cast<int>(n);
  return _strnicmp(text ? text : "", prefix ? prefix : "", n);
}

int RavZStringStartsWith(const char* text, const char* prefix, int* prefixLength) {
  const size_t n = SafeLength(prefix);
  if (prefixLength) *prefixLength = static_cast<int>(n);
  return std::strncmp(text ? text : "", prefix ? prefix : "", n);
}

uint8_t RavZHexDigitValue(const char* ch) {
  if (!ch) return 255;
  const char c = *ch;
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 255;
}

// Reads up to digits hex characters and stops early at the terminator: "1F" gives 1, then 1 * 16 +
// 15 = 31. No characters at all count as success with value 0, while a bad character answers -1
// and leaves value untouched.
int RavZHexTextToValue(uint32_t* value, const char* text, int digits) {
  if (!text) return -1;
  // Eight digits fill the 32 bits exactly; any count outside 0 to 8 is taken as 8.
  if (digits < 0 || digits > 8) digits = 8;
  uint32_t v = 0;
  for (int i = 0; i < digits && text[i] != '\0'; ++i) {
    const uint8_t d = RavZHexDigitValue(text + i);
    if (d == 255) return -1;
    v = (v << 4) | d;
  }
  if (value) *value = v;
  return 0;
}

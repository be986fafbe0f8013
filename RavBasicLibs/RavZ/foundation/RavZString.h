// The engine's 8-bit text string.  Texts of up to 127 bytes live in the
// object; longer ones in a heap block of exactly length + 1 bytes.  The block
// that held the text before the latest replacement is kept until the next
// one, so a pointer taken from a heap text stays readable across one change,
// and assignments from a string's own text are safe.  Every member takes the
// string's own lock for its whole work.
//
// Negative starts, lengths and counts act as 0.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZString {
 public:
  static constexpr size_t kInlineSize = 128;

  RavZString();
  RavZString(const RavZString& other);
  explicit RavZString(const RavZString* other);
  RavZString(const char* text);  // NOLINT: implicit from a text, as the engine writes it
  RavZString(const char* text, int maxLength);
  RavZString(char ch, int count);
  // One hexadecimal digit: 0-9 and A-F; larger values give the empty string.
  explicit RavZString(uint8_t digit);
  RavZString(const RavZString& a, const RavZString& b);
  RavZString(const RavZString& a, const char* b);
  RavZString(const char* a, const RavZString& b);
  ~RavZString();

  // Reading.
  int GetLength() const;
  bool IsEmpty() const;
  operator const char*() const;
  // Byte-wise: 0 when equal, else -1 or 1.
  int Compare(const char* text) const;
  // Without regard to ASCII case: 0 when equal.
  int CompareNoCase(const char* text) const;

  // Changing.
  RavZString& operator=(const RavZString& other);
  RavZString& operator=(const char* text);
  // Exactly n bytes with strncpy semantics (zero padded) and a terminator.
  void SetLengthCopy(const char* text, unsigned n);
  // A length byte L followed by L bytes; the caller guarantees L + 1 bytes.
  void SetPascal(const unsigned char* lengthPrefixed);
  void Empty();
  RavZString& operator+=(const RavZString& other);
  RavZString& operator+=(const char* text);
  RavZString& operator+=(char ch);
  void MakeLower();
  void MakeUpper();
  void TrimLeft();
  void TrimRight();
  void Trim();
  // printf-style; texts of any length are formatted completely.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  // A writable buffer of n characters plus a terminator at n (the bytes
  // past the old text are zero); null when the block cannot be had.
  char* GetBufferSetLength(unsigned n);

  // Extracting.
  RavZString Left(int n) const;
  RavZString Right(int n) const;
  RavZString Mid(int start) const;
  RavZString MidCount(int start, int count) const;

  // Searching: byte positions, -1 when absent.
  int Find(const char* text, int start) const;
  int Find(const char* text) const { return Find(text, 0); }
  int Find(char ch) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

 private:
  // Storage for a new text of n bytes: tmp (kInlineSize bytes) when it fits
  // inline, else a new heap block; null when the block cannot be had.
  static char* Prepare(size_t n, char* tmp);
  // Makes the prepared storage the text by the replacement rule.
  void Commit(char* storage, char* tmp, size_t n);
  // Replaces the text by a followed by b; false when no block could be had.
  bool StoreUnlocked(const char* a, size_t na, const char* b, size_t nb);
  void AppendUnlocked(const char* b, size_t nb);
  size_t LengthUnlocked() const;

  char* m_text;
  char m_inline[kInlineSize];
  mutable RavZSemaphoreXSpin m_lock;
  char* m_retired;
};

RavZString operator+(const RavZString& a, const RavZString& b);
RavZString operator+(const RavZString& a, const char* b);
RavZString operator+(const char* a, const RavZString& b);

bool operator==(const RavZString& a, const RavZString& b);
bool operator==(const RavZString& a, const char* b);
bool operator==(const char* a, const RavZString& b);
bool operator!=(const RavZString& a, const RavZString& b);
bool operator!=(const RavZString& a, const char* b);
bool operator!=(const char* a, const RavZString& b);

// _strnicmp of n bytes (n below 0 compares nothing).
int RavZStringNCompareNoCase(const char* a, const char* b, int n);
// 0 when text begins with prefix, regardless of ASCII case; the prefix's
// length is stored when asked.
int RavZStringStartsWithNoCase(const char* text, const char* prefix, int* prefixLength = nullptr);
// The same, case-sensitive.
int RavZStringStartsWith(const char* text, const char* prefix, int* prefixLength = nullptr);
// 0-9, A-F and a-f give 0 to 15, anything else 255.
uint8_t RavZHexDigitValue(const char* ch);
// Up to digits (below 0 or above 8: 8) hexadecimal digits, most significant
// first, stopping at the terminator; 0 and the value, or -1 at the first byte
// that is neither a digit nor the terminator.
int RavZHexTextToValue(uint32_t* value, const char* text, int digits);

// Marked UTF-16 text and the UTF-16 holder.
//
// A marked text is a byte string whose first byte is 0x01, followed by every
// UTF-16 unit of the text: a unit up to 0x7F as that byte, any other unit as
// the four bytes 0x9n 0xAn 0xEn 0xBn (nibbles most significant first).  Every
// byte of a group has its high bit set, so byte scans of a marked path only
// ever find genuine ASCII separators.  UTF-16 units are `unsigned short`.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZBufferAligned.h"

constexpr char RAVZ_LEAD_MARK = 0x01;

// True when the text is non-null and starts with the lead mark.
bool RavZTextHasLeadMark(const char* text);

// Units the body encodes, or -1 when a four-byte group is malformed or cut by
// the terminator.  Never reads past the terminator.
int32_t RavZMarkedTextLength(const char* body);

// Conversions between text of a code page and UTF-16 (code page -1: the
// ANSI code page).  Input with an invalid sequence fails.
//
// Text to UTF-16 into at most capacity / 2 units: -1 unless the result,
// terminator included, is at least 1 and below capacity / 2; stores the count
// with the terminator.
int16_t RavZMultiByteToWide(const char* text, unsigned short* units, int32_t capacityBytes, int32_t* count,
                            int codePage, uint32_t flags);
// UTF-16 to text: -1 unless the result is at least 1 and below the capacity,
// or (strict) when a character has no mapping in the code page.
int16_t RavZWideToMultiByte(const unsigned short* units, char* text, int32_t capacity, bool strict, int codePage,
                            uint32_t flags);
// The same into a byte string; false on failure (out unchanged).
bool RavZWideToBytes(std::string& out, const unsigned short* units, bool strict, int codePage);

// Length of a zero-terminated UTF-16 text in units.
size_t RavZWideLength(const unsigned short* text);

// Appends the body-only marked form of a zero-terminated UTF-16 text.
void RavZWideToMarkedBytes(std::string& out, const unsigned short* text);

// UTF-16 holder: the units of a text and a terminating zero.
// Holder of the UTF-16 form of an ANSI text for the shell calls; the units
// are null when the conversion failed.
class RavZAnsiToWideHolder {
 public:
  explicit RavZAnsiToWideHolder(const char* text);
  ~RavZAnsiToWideHolder() { Release(); }
  RavZAnsiToWideHolder(const RavZAnsiToWideHolder&) = delete;
  RavZAnsiToWideHolder& operator=(const RavZAnsiToWideHolder&) = delete;
  const unsigned short* Get() const { return m_units; }
  void Release();

 private:
  unsigned short* m_units = nullptr;
};

class RavZWideTextBuffer {
 public:
  static constexpr int32_t kBlock = 64;  // allocation granule in units

  RavZWideTextBuffer();

  // Decodes a marked body (no lead mark).  Null empties the holder; a
  // malformed body answers -1 and leaves the holder as it was.
  int16_t RavZMarkedTextToWide(const char* body);
  // Skips one leading 0x01 and decodes the rest.
  int16_t RavZTextSkipLeadMark(const char* text);
  // Converts a text of the given code page (-1: the ANSI page); null empties.
  int16_t SetFromText(const char* text, int codePage);
  // Replaces the contents by `count` units.
  int16_t SetUnits(const unsigned short* units, int32_t count);

  // The units and their terminator (an empty text when nothing is held).
  const unsigned short* GetText() const;
  int32_t GetLength() const { return m_length; }
  // Bytes of the units in use, the terminator included.
  int32_t GetSizeInBytes() const { return 2 * (m_length + 1); }

 private:
  RavZBufferAligned<unsigned short, 520> m_text;
  RavZBufferAligned<unsigned short, 520> m_work;
  int32_t m_length = 0;
};

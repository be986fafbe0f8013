// Byte classes of Shift-JIS, the multi-byte-aware character search and the
// text encoder classes.
#pragma once

#include <cstdint>

// 256 entries; bit value 4 marks a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC).
extern const uint8_t RavZSjisCharClass[256];

// True when the byte starts a double-byte character of the ANSI code page:
// the Shift-JIS table under CP932; no lead bytes under any other page.
bool RavZIsAnsiLeadByte(unsigned char byte);

// Offset of the first occurrence of the byte, stepping over the second byte of
// every double-byte character; -1 when absent.  A lead byte right before the
// terminator does not hide the terminator.
int32_t RavZMbcsFindChar(const char* text, int byte);

class RavZTextEncode {
 public:
  virtual const uint8_t* GetTable();
  virtual ~RavZTextEncode() = default;
  virtual int32_t GetEncoding();
};

class RavZTextEncode_SJIS : public RavZTextEncode {
 public:
  const uint8_t* GetTable() override;
  int32_t GetEncoding() override;
};

// The process-wide Shift-JIS encoder.
RavZTextEncode_SJIS& RavZTextEncodeSJISInstance();

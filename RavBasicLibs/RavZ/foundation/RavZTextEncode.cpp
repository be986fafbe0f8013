/*
 * Classifies Shift-JIS lead bytes in a table and uses it, together with the active code page, to
 * search text without mistaking a trail byte for a character. The encoder classes only report a
 * number and share one zero-filled table.
 */
#include "RavZ/foundation/RavZTextEncode.h"

#include "platform/rav_codepage.h"

namespace {

constexpr uint8_t ClassOf(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 4 : 0; }

const uint8_t kZeroTable[256] = {};

}  // namespace

const uint8_t RavZSjisCharClass[256] = {
#define R16(b) ClassOf(b), ClassOf(b + 1), ClassOf(b + 2), ClassOf(b + 3), ClassOf(b + 4), ClassOf(b + 5), \
               ClassOf(b + 6), ClassOf(b + 7), ClassOf(b + 8), ClassOf(b + 9), ClassOf(b + 10),          \
               ClassOf(b + 11), ClassOf(b + 12), ClassOf(b + 13), ClassOf(b + 14), ClassOf(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

bool RavZIsAnsiLeadByte(unsigned char byte) {
  return (RavZSjisCharClass[byte] & 4) != 0 && GetACP() == CP_SHIFT_JIS;
}

int32_t RavZMbcsFindChar(const char* text, int byte) {
  if (text == nullptr) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char want = static_cast<unsigned char>(byte);
  // Under code page 932, searching 83 5C 5C for 5C gives 2: lead byte 83 skips the 5C at offset 1.
  // Searching for byte 0 gives -1.
  for (int64_t i = 0; p[i] != 0 && i < INT32_MAX; ++i) {
    if (p[i] == want) return static_cast<int32_t>(i);
    if (RavZIsAnsiLeadByte(p[i])) {
      // Skipping here would step over the terminator and read past the text.
      if (p[i + 1] == 0) break;
      ++i;
    }
  }
  return -1;
}

const uint8_t* RavZTextEncode::GetTable() { return kZeroTable; }
int32_t RavZTextEncode::GetEncoding() { return 1; }
const uint8_t* RavZTextEncode_SJIS::GetTable() { return kZeroTable; }
int32_t RavZTextEncode_SJIS::GetEncoding() { return 2; }

RavZTextEncode_SJIS& RavZTextEncodeSJISInstance() {
  static RavZTextEncode_SJIS instance;
  return instance;
}

/*
 * Converts between code page text, UTF-16 and the marked byte form, and holds one UTF-16 text. The
 * free functions work on the caller's memory, while the buffer's methods decode into m_work and
 * hand the finished units to SetUnits, which copies them into m_text. Because of that second
 * buffer, a text that fails to decode leaves the held one untouched. Failures come back as -1,
 * false or null units, depending on the function.
 */
#include "RavZ/foundation/RavZWideTextBuffer.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/rav_codepage.h"

namespace {

// High nibbles that the four bytes of a group must show, by position; the low nibbles carry the
// unit.
constexpr unsigned char kGroupMarks[4] = {0x90, 0xA0, 0xE0, 0xB0};

// Length of a valid group at p (4) or 0; stops at the terminator, whose high
// nibble never matches.
int GroupAt(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) {
    if ((p[i] & 0xF0) != kGroupMarks[i]) return 0;
  }
  return 4;
}

UINT ResolveCodePage(int codePage) { return codePage == -1 ? GetACP() : static_cast<UINT>(codePage); }

// The platform's UTF-16 is char16_t; the engine's units are unsigned short.
const char16_t* AsUtf16(const unsigned short* p) { return reinterpret_cast<const char16_t*>(p); }
char16_t* AsUtf16(unsigned short* p) { return reinterpret_cast<char16_t*>(p); }

}  // namespace

// The source length of -1 makes n include the terminator. A result that fills the buffer is
// refused because units[n] takes one more zero: "ab" gives n = 3 and needs room for 4 units, so 8
// bytes.
int16_t RavZMultiByteToWide(const char* text, unsigned short* units, int32_t capacityBytes, int32_t* count,
                            int codePage, uint32_t flags) {
  if (text == nullptr || units == nullptr || capacityBytes < 2) return -1;
  const int cap = capacityBytes / 2;
  const int n = RavPlatformMultiByteToUtf16(ResolveCodePage(codePage), flags, text, -1, AsUtf16(units), cap);
  if (n < 1 || n >= cap) return -1;
  units[n] = 0;
  if (count != nullptr) *count = n;
  return 0;
}

int16_t RavZWideToMultiByte(const unsigned short* units, char* text, int32_t capacity, bool strict, int codePage,
                            uint32_t flags) {
  if (units == nullptr || text == nullptr || capacity < 1) return -1;
  const UINT cp = ResolveCodePage(codePage);
  BOOL usedDefault = FALSE;
  // WideCharToMultiByte on Windows demands a null used-default pointer for UTF-7 and UTF-8.
  // usedDefault then stays FALSE, so strict changes nothing for these two pages.
  const bool report = cp != CP_UTF7 && cp != CP_UTF8;
  const int n = RavPlatformUtf16ToMultiByte(cp, flags, AsUtf16(units), -1, text, capacity, nullptr,
                                            report ? &usedDefault : nullptr);
  if (n < 1 || n >= capacity) return -1;
  if (strict && usedDefault) return -1;
  text[n] = '\0';
  return 0;
}

bool RavZWideToBytes(std::string& out, const unsigned short* units, bool strict, int codePage) {
  // A null text counts as length 0 here and is replaced by kEmpty below, so it yields an empty
  // string. The limit on len keeps len * 6 + 6 within the int32_t capacity; 3 units get 24 bytes.
  const size_t len = RavZWideLength(units);
  // Six bytes per unit and six more hold any code page's form.
  if (len > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 6 - 2)) return false;
  std::string buffer(len * 6 + 6, '\0');
  static const unsigned short kEmpty[1] = {0};
  if (RavZWideToMultiByte(units != nullptr ? units : kEmpty, buffer.data(), static_cast<int32_t>(buffer.size()),
                          strict, codePage, 0) != 0) {
    return false;
  }
  // Taking the C string drops the terminator and the unused tail of the buffer.
  out.assign(buffer.c_str());
  return true;
}

// Converts in two passes: the first call only measures, the second fills. For "abc" in a
// single-byte page n is 4 with the terminator, and 5 units are allocated so that m_units[4] exists
// for the extra zero.
RavZAnsiToWideHolder::RavZAnsiToWideHolder(const char* text) {
  if (text == nullptr) return;
  const int n = RavPlatformMultiByteToUtf16(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return;
  m_units = new (std::nothrow) unsigned short[static_cast<size_t>(n) + 1];
  if (m_units == nullptr) return;
  if (RavPlatformMultiByteToUtf16(CP_ACP, 0, text, -1, AsUtf16(m_units), n + 1) == 0) {
    Release();
    return;
  }
  m_units[n] = 0;
}

// Resetting the pointer lets a caller release early and the destructor run afterwards without a
// second delete.
void RavZAnsiToWideHolder::Release() {
  delete[] m_units;
  m_units = nullptr;
}

bool RavZTextHasLeadMark(const char* text) { return text != nullptr && text[0] == RAVZ_LEAD_MARK; }

int32_t RavZMarkedTextLength(const char* body) {
  if (body == nullptr) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(body);
  int64_t units = 0;
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
    } else {
      // The check of byte i fails at a terminator before byte i + 1 is read.
      if (GroupAt(p) == 0) return -1;
      p += 4;
    }
    // Stopping at INT32_MAX - 1 keeps the n + 1 of RavZMarkedTextToWide from overflowing.
    if (++units > INT32_MAX - 1) return -1;
  }
  return static_cast<int32_t>(units);
}

size_t RavZWideLength(const unsigned short* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

// Works unit by unit, so a surrogate pair becomes two groups. The lead mark is left to the caller,
// and a null text appends nothing.
void RavZWideToMarkedBytes(std::string& out, const unsigned short* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) {
    const unsigned u = *text;
    if (u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else {
      // Unit 0x00E9 becomes 0x90 0xA0 0xEE 0xB9.
      out.push_back(static_cast<char>(0x90 | (u >> 12)));
      out.push_back(static_cast<char>(0xA0 | ((u >> 8) & 0x0F)));
      out.push_back(static_cast<char>(0xE0 | ((u >> 4) & 0x0F)));
      out.push_back(static_cast<char>(0xB0 | (u & 0x0F)));
    }
  }
}

RavZWideTextBuffer::RavZWideTextBuffer() { SetUnits(nullptr, 0); }

const unsigned short* RavZWideTextBuffer::GetText() const {
  static const unsigned short kEmpty[1] = {0};
  return m_text.GetData() != nullptr ? m_text.GetData() : kEmpty;
}

// Rounds the need up to whole blocks: 63 units and the terminator fit in 64, while 64 units take
// 128. A large enough buffer is reused, so shorter texts do not allocate. With a count of 0 units
// is not read and may be null.
int16_t RavZWideTextBuffer::SetUnits(const unsigned short* units, int32_t count) {
  if (count < 0) return -1;
  // Whole blocks of units, the terminator included.
  const size_t need = (static_cast<size_t>(count) + 1 + kBlock - 1) / kBlock * kBlock;
  if (need > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  if (m_text.GetData() == nullptr || static_cast<size_t>(m_text.GetCount()) < need) {
    if (m_text.AllocWithRetry(static_cast<int32_t>(need), true, -1) == nullptr) {
      // The length must not go on describing units of a buffer that could not be obtained.
      m_length = 0;
      return -1;
    }
  }
  unsigned short* text = m_text.GetData();
  for (int32_t i = 0; i < count; ++i) text[i] = units[i];
  text[count] = 0;
  m_length = count;
  return 0;
}

int16_t RavZWideTextBuffer::RavZMarkedTextToWide(const char* body) {
  if (body == nullptr) return SetUnits(nullptr, 0);
  // Measuring first also validates every group, so the decoding loop below can read four bytes at
  // a time without checks.
  const int32_t n = RavZMarkedTextLength(body);
  if (n < 0) return -1;
  unsigned short* work = m_work.AllocWithRetry(n + 1, true, -1);
  if (work == nullptr) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(body);
  for (int32_t i = 0; i < n; ++i) {
    if (*p < 0x80) {
      work[i] = *p++;
    } else {
      // The bytes 0x92 0xA0 0xEA 0xBC give back 0x20AC.
      work[i] = static_cast<unsigned short>(
          ((p[0] & 0x0F) << 12) | ((p[1] & 0x0F) << 8) | ((p[2] & 0x0F) << 4) | (p[3] & 0x0F));
      p += 4;
    }
  }
  work[n] = 0;
  return SetUnits(work, n);
}

int16_t RavZWideTextBuffer::SetFromText(const char* text, int codePage) {
  if (text == nullptr) return SetUnits(nullptr, 0);
  const size_t len = std::strlen(text);
  // Keeps units * 2, which is 4 * len + 4 bytes, within int32_t. Twice the byte length plus 2
  // leaves the spare unit that RavZMultiByteToWide insists on, even for an empty text (count 1,
  // room for 2).
  if (len > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4 - 2)) return -1;
  const int32_t units = static_cast<int32_t>(2 * len + 2);
  unsigned short* work = m_work.AllocWithRetry(units, true, -1);
  if (work == nullptr) return -1;
  int32_t count = 0;
  if (RavZMultiByteToWide(text, work, units * 2, &count, codePage, 0) != 0) return -1;
  return SetUnits(work, count - 1);  // the count includes the terminator
}

// The mark is optional, and a second 0x01 is decoded as part of the text. Null passes through and
// empties the holder.
int16_t RavZWideTextBuffer::RavZTextSkipLeadMark(const char* text) {
  if (RavZTextHasLeadMark(text)) ++text;
  return RavZMarkedTextToWide(text);
}

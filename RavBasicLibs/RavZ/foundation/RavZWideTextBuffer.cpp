#include "RavZ/foundation/RavZWideTextBuffer.h"

namespace {

constexpr unsigned char kGroupMarks[4] = {0x90, 0xA0, 0xE0, 0xB0};

// Length of a valid group at p (4) or 0; stops at the terminator, whose high
// nibble never matches.
int GroupAt(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) {
    if ((p[i] & 0xF0) != kGroupMarks[i]) return 0;
  }
  return 4;
}

}  // namespace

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

void RavZWideToMarkedBytes(std::string& out, const unsigned short* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) {
    const unsigned u = *text;
    if (u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else {
      out.push_back(static_cast<char>(0x90 | (u >> 12)));
      out.push_back(static_cast<char>(0xA0 | ((u >> 8) & 0x0F)));
      out.push_back(static_cast<char>(0xE0 | ((u >> 4) & 0x0F)));
      out.push_back(static_cast<char>(0xB0 | (u & 0x0F)));
    }
  }
}

RavZWideTextBuffer::RavZWideTextBuffer() : m_text(1, 0) {}

int16_t RavZWideTextBuffer::SetUnits(const unsigned short* units, int32_t count) {
  if (count < 0) return -1;
  // Whole blocks of units, the terminator included.
  const size_t need = (static_cast<size_t>(count) + 1 + kBlock - 1) / kBlock * kBlock;
  if (m_text.size() < need) m_text.resize(need);
  for (int32_t i = 0; i < count; ++i) m_text[static_cast<size_t>(i)] = units[i];
  m_text[static_cast<size_t>(count)] = 0;
  m_length = count;
  return 0;
}

int16_t RavZWideTextBuffer::RavZMarkedTextToWide(const char* body) {
  if (body == nullptr) return SetUnits(nullptr, 0);
  const int32_t n = RavZMarkedTextLength(body);
  if (n < 0) return -1;
  m_work.assign(static_cast<size_t>(n) + 1, 0);
  const auto* p = reinterpret_cast<const unsigned char*>(body);
  for (int32_t i = 0; i < n; ++i) {
    if (*p < 0x80) {
      m_work[static_cast<size_t>(i)] = *p++;
    } else {
      m_work[static_cast<size_t>(i)] = static_cast<unsigned short>(
          ((p[0] & 0x0F) << 12) | ((p[1] & 0x0F) << 8) | ((p[2] & 0x0F) << 4) | (p[3] & 0x0F));
      p += 4;
    }
  }
  return SetUnits(m_work.data(), n);
}

int16_t RavZWideTextBuffer::RavZTextSkipLeadMark(const char* text) {
  if (RavZTextHasLeadMark(text)) ++text;
  return RavZMarkedTextToWide(text);
}

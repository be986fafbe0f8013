// Text form of the pixel-copy parameter: a header line with the cell count
// (",1" when marked), then cell by cell in row-major order either
// "1,column,row" for a cell without records, or the record count followed by
// one line per record: "x,y,n" and n times " x,y,weight".
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

namespace {

constexpr int32_t kCellW = RAVZ_PIXELCOPY_CELL_WIDTH;
constexpr int32_t kCellH = RAVZ_PIXELCOPY_CELL_HEIGHT;
// Longest line the reader accepts: well above the longest record line the
// writer makes (32767 sources of three values).
constexpr size_t kMaxLine = size_t{1} << 20;
constexpr size_t kReadChunk = 1024;

int32_t Get32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
int16_t Get16(const unsigned char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Append(std::string& line, const char* format, int32_t a, int32_t b, int32_t c) {
  char text[48];
  const int n = std::snprintf(text, sizeof text, format, a, b, c);
  if (n > 0) line.append(text, static_cast<size_t>(n));
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == 26; }

// Lines of the storage's text, line ends dropped and runs of them skipped.
class LineReader {
 public:
  explicit LineReader(RavZStorage* storage) : m_storage(storage) {}

  // 1 with a line in [*begin, *begin + *length), 0 at the end of the text,
  // or a negative status (a failed read, a line past the limit).
  int16_t Next(const char** begin, size_t* length) {
    for (;;) {
      while (m_pos < m_end && IsLineEnd(m_text[m_pos])) ++m_pos;
      // Bytes already searched are not searched again after a top-up.
      size_t stop = std::max(m_pos, m_scanned);
      while (stop < m_end && !IsLineEnd(m_text[stop])) ++stop;
      m_scanned = stop;
      if (stop < m_end || (m_done && stop > m_pos)) {
        *begin = m_text.data() + m_pos;
        *length = stop - m_pos;
        m_pos = stop;
        return 1;
      }
      if (m_done) return 0;
      if (m_end - m_pos > kMaxLine) return -1;
      const int16_t status = Fill();
      if (status != 0) return status;
    }
  }

 private:
  int16_t Fill() {
    // The unread rest moves to the front, then the storage tops it up.
    m_text.erase(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(m_pos));
    m_end -= m_pos;
    m_scanned = m_scanned > m_pos ? m_scanned - m_pos : 0;
    m_pos = 0;
    // A long line reads in growing steps.
    const size_t chunk = std::max(kReadChunk, m_end);
    try {
      m_text.resize(m_end + chunk);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    LONG count = static_cast<LONG>(chunk);
    const int16_t status = m_storage->Read(m_text.data() + m_end, count);
    if (status != RAVZ_STG_OK && status != RAVZ_STG_END_OF_DATA && status != RAVZ_STG_SHORT_READ) return status;
    if (count < 0 || count > static_cast<LONG>(chunk)) count = 0;
    m_end += static_cast<size_t>(count);
    if (count == 0) m_done = true;
    return 0;
  }

  RavZStorage* m_storage;
  std::vector<char> m_text;
  size_t m_pos = 0;
  size_t m_end = 0;
  size_t m_scanned = 0;
  bool m_done = false;
};

// Splits a line into decimal fields separated by " " or ","; an empty field
// is 0.  False for any other character or a value above 2^31 - 1.
bool SplitFields(const char* line, size_t length, std::vector<int64_t>& fields) {
  fields.clear();
  int64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = line[i];
    if (c == ' ' || c == ',') {
      fields.push_back(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT32_MAX) return false;
    } else {
      return false;
    }
  }
  fields.push_back(value);
  return true;
}

}  // namespace

int16_t RavZPixelCopyParam::Write(RavZStorage* storage, RavZProgress* progress) const {
  if (!storage) return -1;
  if (m_marked == 0 && m_cellCount <= 0) return -1;
  if (CheckPacked() != 0) return -1;
  std::string line;
  try {
    char header[32];
    const int n = std::snprintf(header, sizeof header, m_marked != 0 ? "%d,1\n" : "%d\n", m_cellCount);
    int16_t status = RavZStorage::WriteData(storage, header, n);
    for (int32_t row = 0; row < m_rows && status == 0; ++row) {
      for (int32_t column = 0; column < m_columns && status == 0; ++column) {
        if (progress && progress->IsCanceled()) return 1;
        const int32_t entry = GetCellEntry(column + row * m_columns);
        if (entry < 0) continue;
        const unsigned char* block = MapIndex(entry);
        const int32_t count = Get32(block);
        const int32_t size = Get32(block + 4);
        line.clear();
        if (size <= RAVZ_PIXELCOPY_HEADER_SIZE) {
          Append(line, "1,%d,%d\n", column, row, 0);
          status = RavZStorage::WriteData(storage, line.data(), static_cast<LONG>(line.size()));
          continue;
        }
        Append(line, "%d\n", count, 0, 0);
        status = RavZStorage::WriteData(storage, line.data(), static_cast<LONG>(line.size()));
        const unsigned char* p = block + RAVZ_PIXELCOPY_HEADER_SIZE;
        for (int32_t r = 0; r < count && status == 0; ++r) {
          const int32_t sources = Get16(p + 4);
          line.clear();
          Append(line, "%04d,%04d,%02d", Get16(p), Get16(p + 2), sources);
          p += 6;
          for (int32_t k = 0; k < sources; ++k, p += 6) Append(line, " %04d,%04d,%04d", Get16(p), Get16(p + 2), Get16(p + 4));
          line.push_back('\n');
          status = RavZStorage::WriteData(storage, line.data(), static_cast<LONG>(line.size()));
        }
      }
    }
    return status;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int16_t RavZPixelCopyParam::Read(RavZStorage* storage, int32_t scale, RavZProgress* progress) {
  if (!storage) return -1;
  enum class State { kHeader, kCell, kRecord };
  State state = State::kHeader;
  int64_t cellsLeft = 0, recordsLeft = 0;
  int32_t marked = 0;
  RavZPixelCopyElmList list;
  std::vector<int64_t> fields;
  LineReader reader(storage);
  try {
    for (;;) {
      const char* line = nullptr;
      size_t length = 0;
      const int16_t got = reader.Next(&line, &length);
      if (got < 0) return got;
      if (got == 0) break;
      if (!SplitFields(line, length, fields)) return -1;
      const size_t count = fields.size();
      switch (state) {
        case State::kHeader:
          if (count != 1 && count != 2) return -1;
          cellsLeft = fields[0];
          marked = (count == 2 && fields[1] != 0) ? 1 : 0;
          state = State::kCell;
          break;
        case State::kCell: {
          if (cellsLeft <= 0) return -1;
          --cellsLeft;
          if (count == 1) {
            recordsLeft = fields[0];
            state = State::kRecord;
          } else if (count == 3) {
            // A cell listed without records.
            const int64_t x = fields[1] * kCellW;
            const int64_t y = fields[2] * kCellH;
            if (x > INT32_MAX || y > INT32_MAX) return -1;
            if (!list.Append(RavZPixelCopyElm(static_cast<int32_t>(x), static_cast<int32_t>(y)))) return -1;
          } else {
            return -1;
          }
          break;
        }
        case State::kRecord: {
          if (recordsLeft <= 0 || count < 3) return -1;
          const int64_t sources = fields[2];
          // A record that does not carry what it announces ends the text
          // without building anything.
          if (static_cast<int64_t>(count) != 3 + 3 * sources) return 0;
          RavZPixelCopyElm element(static_cast<int32_t>(fields[0]), static_cast<int32_t>(fields[1]));
          for (int64_t k = 0; k < sources; ++k) {
            const size_t at = static_cast<size_t>(3 + 3 * k);
            if (fields[at + 2] > 32767) return -1;
            if (!element.m_sources.Add(static_cast<int32_t>(fields[at]), static_cast<int32_t>(fields[at + 1]),
                                       static_cast<int32_t>(fields[at + 2])))
              return -1;
          }
          if (!list.Append(element)) return -1;
          if (--recordsLeft == 0) state = State::kCell;
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return Build(list, scale, progress, marked);
}
